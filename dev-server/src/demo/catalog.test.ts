import { beforeAll, expect, it } from "vitest";
import { emptyLocalState, type LocalLibraryState } from "@halvex/shared/domain";
import { applyCatalogSync, assessLibraryHealth } from "@halvex/shared/gates";
import { planRemovals, planSync } from "@halvex/shared/sync";
import { ensureMedia } from "./generate";
import { loadDemoCatalog } from "../state/catalog";
import { DEFAULT_DATA_DIR, settingsFromEnv } from "../settings";

beforeAll(async () => {
  await ensureMedia(DEFAULT_DATA_DIR);
}, 120_000);

it("takes a laptop mirrored against the earlier edition through outdated copies and destructions", async () => {
  const earlier = (await loadDemoCatalog(DEFAULT_DATA_DIR, "earlier")).manifest(new Date());
  const current = (await loadDemoCatalog(DEFAULT_DATA_DIR, "current")).manifest(new Date());
  expect(earlier.workspaceId).toBe(current.workspaceId);
  // A laptop ignores a lower revision, so the earlier edition must come first.
  expect(earlier.revision).toBeLessThan(current.revision);
  expect(earlier.removed).toEqual([]);

  // Everything of the earlier edition downloaded.
  let local: LocalLibraryState = applyCatalogSync(emptyLocalState(), earlier);
  for (const task of planSync(earlier, local).downloads) {
    local.versions[task.itemId] = { versionId: task.versionId, state: "ready" };
  }
  expect(assessLibraryHealth(earlier, local).ready).toBe(earlier.items.length);

  const plan = planSync(current, local);
  expect(plan.downloads.map((task) => [task.itemId, task.reason])).toEqual([
    ["itm_overview", "outdated"],
    ["itm_harbour", "outdated"],
  ]);
  expect(plan.health.staleItemIds).toEqual(["itm_harbour", "itm_overview"]);
  expect(planRemovals(current, local).due.map((task) => [task.itemId, task.versionId])).toEqual([
    ["itm_retired_pitch", "ver_retired_pitch_1"],
    ["itm_pilot_teaser", "ver_pilot_teaser_1"],
  ]);
  local = applyCatalogSync(local, current);
  expect(local.catalogRevision).toBe(current.revision);
});

it("reads the edition from the environment and refuses an unknown one", () => {
  expect(settingsFromEnv({}).catalogEdition).toBe("current");
  expect(settingsFromEnv({ HALVEX_DEV_CATALOG_EDITION: " earlier " }).catalogEdition).toBe(
    "earlier",
  );
  expect(() => settingsFromEnv({ HALVEX_DEV_CATALOG_EDITION: "older" })).toThrow(
    'HALVEX_DEV_CATALOG_EDITION must be one of current, earlier, got "older"',
  );
});
