import { describe, expect, it } from "vitest";
import { item, manifest } from "@halvex/shared/fixtures.test-util";
import { deferred, makeEngine, settle, until } from "./engine.test-util";

describe("a catalogue apply overtaken by a sign-out", () => {
  it("writes nothing once the session changed: no catalogue, no records, no saved document", async () => {
    const h = makeEngine();
    h.platform.signedIn();
    h.server.manifest = manifest([item("a"), item("b")]);
    h.engine.start();
    await until(() => h.engine.getState().sync.passes > 0);
    await settle();
    const purge = deferred<void>();
    const original = h.platform.purgeItemFiles.bind(h.platform);
    h.platform.purgeItemFiles = async (id) => {
      await purge.promise;
      return original(id);
    };
    const next = manifest([item("b"), item("c")], {
      revision: 8,
      contentHash: "h8",
      removed: [{ itemId: "a", title: "Alpha", purgedAt: "" }],
    });
    const applying = h.engine.applyManifest(next, h.engine.getState().local);
    await settle(2);
    await h.engine.signOut();
    const before = h.engine.getState();
    const writes = h.platform.writes.length;
    purge.resolve();
    await applying;
    await settle();
    const after = h.engine.getState();
    expect(after.status).toBe("signed-out");
    expect(after.manifest).toBeNull();
    expect(after.local).toBe(before.local);
    expect(after.blobs).toBe(before.blobs);
    expect(after.notice).toBeNull();
    expect(h.platform.writes.length).toBe(writes);
  });
});
