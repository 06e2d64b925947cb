// The front end's import rules: the layers depend one way only, from the shared rules up to the
// root, and no module reaches itself through others. Run by the import-rules step of
// scripts/test.sh.
//   packages/shared ← platform ← api ← lib, studio ← state ← features, components ← App, main
// Tests and their helpers may reach across layers to build fixtures; they are left out.
const above = (...layers) => `^src/(${layers.join("|")})/|^src/(App|main)\\.tsx?$`;

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      comment: "Modules that import each other cannot be understood, tested or moved alone.",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "shared-stands-alone",
      comment: "The shared rules are used by the front end and the library server and use neither.",
      severity: "error",
      from: { path: "^packages/shared/src/" },
      to: { path: "^(src|dev-server)/" },
    },
    {
      name: "server-apart",
      comment: "The development library server shares only the shared rules with the program.",
      severity: "error",
      from: { path: "^dev-server/" },
      to: { path: "^src/" },
    },
    {
      name: "platform-at-the-bottom",
      severity: "error",
      from: { path: "^src/platform/" },
      to: { path: above("api", "lib", "studio", "state", "features", "components") },
    },
    {
      name: "api-below-lib",
      severity: "error",
      from: { path: "^src/api/" },
      to: { path: above("lib", "studio", "state", "features", "components") },
    },
    {
      name: "lib-below-state",
      severity: "error",
      from: { path: "^src/(lib|studio)/" },
      to: { path: above("state", "features", "components") },
    },
    {
      name: "state-below-screens",
      severity: "error",
      from: { path: "^src/state/" },
      to: { path: above("features", "components") },
    },
    {
      name: "screens-below-root",
      severity: "error",
      from: { path: "^src/(features|components)/" },
      to: { path: "^src/(App|main)\\.tsx?$" },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    exclude: {
      path: "\\.test\\.tsx?$|\\.test-util\\.tsx?$|\\.fixture\\.ts$|\\.property\\.test\\.ts$",
    },
    // Type-only imports count: they tie modules together as much as any other.
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    moduleSystems: ["es6"],
  },
};
