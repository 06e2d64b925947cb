export * from "./domain";
export * from "./vocab";
