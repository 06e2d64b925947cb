import { describe, expect, it } from "vitest";
import * as shared from "./index";
import { humanize } from "./vocab";

describe("package entry", () => {
  it("re-exports every module, humanize once through both vocab and format", () => {
    expect(shared.humanize).toBe(humanize);
    for (const name of [
      "emptyLocalState",
      "facetOptions",
      "roleRank",
      "kindForFile",
      "formatBytes",
      "mergeMeasurements",
      "passwordRefusal",
      "pickThumbnailArtifact",
      "evaluateBinaryGate",
      "planSync",
    ]) {
      expect(typeof (shared as Record<string, unknown>)[name]).toBe("function");
    }
  });
});
