import { describe, expect, it } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { blobFor, makeEngine, until } from "./engine.test-util";
import { selectHealth, selectMirrorProgress } from "./queries";
import { initialState, reducer, type AppState } from "./state";
import { emptyLocalState } from "@halvex/shared/domain";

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

  it("costs the transfers in flight, not the catalogue, for each progress report (gate and chip)", () => {
    const catalogue = manifest(Array.from({ length: 2000 }, (_, i) => item(`i${i}`)));
    let lookups = 0;
    const versions = new Proxy(
      {},
      {
        getOwnPropertyDescriptor: (target, key) => {
          lookups += 1;
          return Reflect.getOwnPropertyDescriptor(target, key);
        },
      },
    );
    let state: AppState = {
      ...initialState(),
      manifest: catalogue,
      local: { ...emptyLocalState(), versions },
    };
    state = reducer(state, {
      type: "download-queued",
      entry: {
        key: "i0:v",
        itemId: "i0",
        title: "I0",
        phase: "queued",
        bytesDone: 0,
        totalBytes: 9,
      },
    });
    expect(selectMirrorProgress(state).missing).toBe(2000);
    expect(selectHealth(state)?.absent).toBe(2000);
    const first = lookups;
    for (let done = 1; done <= 9; done += 1) {
      state = reducer(state, {
        type: "download-progress",
        key: "i0:v",
        phase: "downloading",
        bytesDone: done,
        totalBytes: 9,
      });
      expect(selectMirrorProgress(state).inFlight[0]!.bytesDone).toBe(done);
      expect(selectHealth(state)?.absent).toBe(2000);
    }
    expect(first).toBeGreaterThanOrEqual(2000);
    expect(lookups).toBe(first);
  });
});
