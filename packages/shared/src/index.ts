export * from "./domain";
export * from "./vocab";
export * from "./roles";
export * from "./file-kind";
export * from "./format";
export * from "./measurements";
export * from "./password";
