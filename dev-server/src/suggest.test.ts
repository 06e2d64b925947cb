import { beforeAll, expect, it } from "vitest";
import { emptyBuyerContext, type ManifestItem } from "@halvex/shared/domain";
import { ensureMedia } from "./demo/generate";
import { DEFAULT_DATA_DIR } from "./settings";
import { loadDemoCatalog } from "./state/catalog";
import { suggestRunOfShow } from "./suggest";

let items: ManifestItem[];

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
  items = (await loadDemoCatalog(DEFAULT_DATA_DIR)).manifestItems();
}, 120_000);

function ids(plan: ReturnType<typeof suggestRunOfShow>): string[] {
  return plan.slots.map((slot) => slot.itemId);
}

it("fills the meeting, hooks first and closes last, within the editorial limits", () => {
  const all = suggestRunOfShow(items, emptyBuyerContext(480));
  expect(ids(all).sort()).toEqual(items.map((item) => item.itemId).sort());
  expect(all.slots[0]!.arc).toBe("hook");
  expect(all.slots.at(-1)!.arc).toBe("close");
  expect(all.notes).toEqual([]);

  // Stadium and the rollout plan share a client; one of them goes.
  const unique = suggestRunOfShow(items, emptyBuyerContext(480), { uniqueClients: true });
  expect(unique.slots).toHaveLength(items.length - 1);
  expect(ids(unique).filter((id) => id === "itm_stadium" || id === "itm_rollout")).toHaveLength(1);

  const perLine = suggestRunOfShow(items, emptyBuyerContext(480), { maxPerServiceLine: 1 });
  const lines = perLine.slots.flatMap(
    (slot) => items.find((item) => item.itemId === slot.itemId)!.tags.facets.serviceLines,
  );
  expect(new Set(lines).size).toBe(lines.length);

  const short = suggestRunOfShow(items, emptyBuyerContext(5));
  expect(short.totalSeconds).toBeLessThanOrEqual(300);
  expect(short.notes[0]).toMatch(/more items? did not fit into 5 minutes\.$/);

  expect(suggestRunOfShow([], emptyBuyerContext()).notes).toEqual([
    "The library has no published items yet.",
  ]);
  const nowhere = suggestRunOfShow(items, { ...emptyBuyerContext(), region: "north-africa" });
  // Only items tagged "global" answer a region nobody tagged.
  expect(ids(nowhere)).toEqual(["itm_overview"]);
});
