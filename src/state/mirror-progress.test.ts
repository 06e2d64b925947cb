import { describe, expect, it } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { blobFor, makeEngine, until } from "./engine.test-util";
import { selectMirrorProgress } from "./queries";

describe("the launch gate during a pass", () => {
  it("never moves backwards: a finished artifact leaves the transfers and is ready in one change", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = manifest([item("a", { size: 400 }), item("b", { size: 400 })]);
    h.platform.download = async (req, _signal, onProgress) => {
      for (const done of [100, 200, 400]) {
        await new Promise((resolve) => setTimeout(resolve, 0));
        onProgress?.({ phase: "downloading", bytesDone: done, totalBytes: 400 });
      }
      return { blob: blobFor(req), thumbnailHandle: null };
    };
    const seen: number[] = [];
    h.engine.subscribe(() => {
      const state = h.engine.getState();
      if (state.manifest !== null) seen.push(selectMirrorProgress(state).fraction);
    });
    h.engine.start();
    await until(() => h.engine.getState().sync.passes > 0);
    expect(selectMirrorProgress(h.engine.getState()).done).toBe(true);
    expect(seen.at(-1)).toBe(1);
    const backwards = seen.filter((value, i) => i > 0 && value < seen[i - 1]!);
    expect(backwards).toEqual([]);
  });
});
