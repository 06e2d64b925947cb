import { afterEach, describe, expect, it, vi } from "vitest";
import type { PresentationEvent } from "@halvex/shared/domain";
import { MAX_DWELL_MS, eventsRequestSchema } from "@halvex/shared/schemas";
import { startFlushSchedule, TelemetryQueue, type TelemetryApi } from "./telemetry";

const T0 = Date.parse("2026-03-01T10:00:00.000Z");
const at = (ms: number) => new Date(T0 + ms).toISOString();

function serverRecording(answers: boolean[] = []) {
  const batches: PresentationEvent[][] = [];
  const api: TelemetryApi = {
    recordEvents: async (events) => {
      batches.push([...events]);
      await Promise.resolve();
      return answers.length ? answers.shift()! : true;
    },
  };
  return { api, batches };
}

function queueWith(count: number, api: TelemetryApi, account: () => string | null = () => "u1") {
  const queue = new TelemetryQueue(api, account);
  for (let i = 0; i < count; i++) queue.record(`item-${i}`, "v", null, at(0), at(2000));
  return queue;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("record", () => {
  it.each([
    { end: 1499, queued: false },
    { end: 1500, queued: true },
    { end: -5000, queued: false },
    { end: MAX_DWELL_MS, queued: true },
    { end: MAX_DWELL_MS + 1, queued: false },
  ])("a slot of $end ms is queued: $queued", ({ end, queued }) => {
    const queue = new TelemetryQueue(serverRecording().api, () => "u1");
    queue.record("i", "v", null, at(0), at(end));
    expect(queue.size()).toBe(queued ? 1 : 0);
    if (queued) expect(queue.snapshot().pending[0]?.dwellMs).toBe(end);
  });

  it("keeps the newest 500 and counts what it dropped", () => {
    const queue = queueWith(501, serverRecording().api);
    expect(queue.size()).toBe(500);
    expect(queue.droppedCount()).toBe(1);
    expect(queue.snapshot().pending[0]?.itemId).toBe("item-1");

    const restored = new TelemetryQueue(serverRecording().api, () => "u1");
    const pending = Array.from({ length: 700 }, (_, i) => ({
      ...queue.snapshot().pending[0]!,
      itemId: `r-${i}`,
    }));
    restored.restore({ pending, droppedCount: 7 });
    expect(restored.size()).toBe(500);
    expect(restored.snapshot().pending[0]?.itemId).toBe("r-200");
    expect(restored.droppedCount()).toBe(7);
  });

  it("rates only the newest event of the item", () => {
    const queue = new TelemetryQueue(serverRecording().api, () => "u1");
    queue.record("a", "v", null, at(0), at(2000));
    queue.record("a", "v", null, at(3000), at(6000));
    queue.rate("a", -1);
    queue.rate("b", 1);
    expect(queue.snapshot().pending.map((e) => e.repRating)).toEqual([null, -1]);
  });
});

describe("flush", () => {
  it("sends 120 events as 50, 50 and 20, oldest first", async () => {
    const server = serverRecording();
    const queue = queueWith(120, server.api);
    expect(await queue.flush()).toEqual({ sent: 120, ok: true });
    expect(server.batches.map((b) => b.length)).toEqual([50, 50, 20]);
    expect(server.batches.flat().map((e) => e.itemId)).toEqual(
      Array.from({ length: 120 }, (_, i) => `item-${i}`),
    );
    expect(Object.keys(server.batches[0]![0]!)).not.toContain("accountId");
    expect(queue.size()).toBe(0);
  });

  it("stops at a refused batch and keeps the rest in order", async () => {
    const server = serverRecording([true, false]);
    const queue = queueWith(120, server.api);
    expect(await queue.flush()).toEqual({ sent: 50, ok: false });
    expect(server.batches).toHaveLength(2);
    const left = queue.snapshot().pending.map((e) => e.itemId);
    expect(left).toEqual(Array.from({ length: 70 }, (_, i) => `item-${i + 50}`));
  });

  it("overlapping flushes send each event once, including events recorded meanwhile", async () => {
    const server = serverRecording();
    const queue = queueWith(60, server.api);
    const first = queue.flush();
    queue.record("late", "v", null, at(0), at(2000));
    const second = queue.flush();
    expect(second).toBe(first);
    expect(await first).toEqual({ sent: 61, ok: true });
    const ids = server.batches.flat().map((e) => e.itemId);
    expect(new Set(ids).size).toBe(61);
    expect(ids).toHaveLength(61);
    expect(await queue.flush()).toEqual({ sent: 0, ok: true });
    expect(server.batches).toHaveLength(2);
  });

  it("never sends an account's events under another account's session", async () => {
    let account: string | null = "alice";
    const server = serverRecording();
    const queue = new TelemetryQueue(server.api, () => account);
    queue.record("shown-by-alice", "v", null, at(0), at(2000));
    account = null;
    expect(await queue.flush()).toEqual({ sent: 0, ok: false });
    account = "bob";
    queue.record("shown-by-bob", "v", null, at(0), at(2000));
    expect(await queue.flush()).toEqual({ sent: 1, ok: true });
    expect(server.batches.flat().map((e) => e.itemId)).toEqual(["shown-by-bob"]);
    account = "alice";
    await queue.flush();
    expect(server.batches.flat().map((e) => e.itemId)).toEqual(["shown-by-bob", "shown-by-alice"]);
    // Shown with no account known: it goes with the next account rather than wait forever.
    account = null;
    queue.record("shown-signed-out", "v", null, at(0), at(2000));
    account = "bob";
    expect(await queue.flush()).toEqual({ sent: 1, ok: true });
    expect(queue.size()).toBe(0);
  });

  it("restores only the event objects of a saved snapshot", () => {
    const queue = new TelemetryQueue(serverRecording().api, () => "u1");
    const event = queueWith(1, serverRecording().api).snapshot().pending[0]!;
    queue.restore({ pending: [null, event, 7, "x"] as never, droppedCount: 0 });
    expect(queue.snapshot().pending).toEqual([event]);
  });
});

describe("flush schedule", () => {
  it("flushes at once, every minute and when the machine comes online, until stopped", () => {
    vi.useFakeTimers();
    const flush = vi.fn(async () => ({ sent: 0, ok: true }));
    const target = new EventTarget();
    const stop = startFlushSchedule({ flush }, target);
    expect(flush).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(59_999);
    expect(flush).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(1);
    expect(flush).toHaveBeenCalledTimes(2);
    target.dispatchEvent(new Event("online"));
    expect(flush).toHaveBeenCalledTimes(3);
    stop();
    vi.advanceTimersByTime(600_000);
    target.dispatchEvent(new Event("online"));
    expect(flush).toHaveBeenCalledTimes(3);
  });
});

describe("the saved queue read back", () => {
  it("drops a damaged event, so it never holds back the batches after it", async () => {
    const batches: PresentationEvent[][] = [];
    // Refuses a batch the way the library server does: one bad event refuses the whole batch.
    const api: TelemetryApi = {
      recordEvents: async (events) => {
        if (!eventsRequestSchema.parse({ events }).ok) return false;
        batches.push([...events]);
        return true;
      },
    };
    const good = {
      deviceId: "",
      itemId: "a",
      versionId: "v",
      runOfShowId: null,
      startedAt: at(0),
      endedAt: at(2000),
      dwellMs: 2000,
      repRating: null,
      accountId: "u1",
    };
    const queue = new TelemetryQueue(api, () => "u1");
    queue.restore({
      pending: [
        { ...good, itemId: 42 },
        null,
        { ...good, dwellMs: "2000" },
        { ...good, repRating: 5 },
        "event",
        good,
        { ...good, itemId: "b", accountId: 7 },
      ],
      droppedCount: 3,
    });
    expect(queue.size()).toBe(2);
    expect(await queue.flush()).toEqual({ sent: 2, ok: true });
    expect(batches.flat().map((event) => event.itemId)).toEqual(["a", "b"]);
    expect(queue.droppedCount()).toBe(3);
  });
});
