// A page that drives the browser platform and the library-server client as the store would, for
// the browser suite. It is built beside the app, with the same build settings.
import type { ManifestItem } from "@halvex/shared/domain";
import { messageOf } from "@halvex/shared/values";
import { ApiClient, buildTokenStore, defaultBaseUrl } from "../../src/api/client";
import { emptyStageState, type StageState } from "../../src/platform/types";
import { createWebPlatform } from "../../src/platform/web";

const platform = createWebPlatform();
const client = new ApiClient(defaultBaseUrl(), buildTokenStore(platform));
const received: StageState[] = [];
let current: StageState = emptyStageState();

platform.onStageState((state) => received.push(state));
platform.onStageRequest(() => {
  if (!platform.isStageWindow()) void platform.broadcastStage(current);
});

function smallestPresentable(items: ManifestItem[]) {
  const candidates = items.flatMap((item) => {
    const artifact = item.artifacts.find((a) => a.id === item.presentationArtifactId);
    return artifact ? [{ item, artifact }] : [];
  });
  candidates.sort((a, b) => a.artifact.sizeBytes - b.artifact.sizeBytes);
  const first = candidates[0];
  if (!first) throw new Error("The catalogue holds nothing to download");
  return first;
}

async function download(email: string, password: string, checksumOverride?: string) {
  if (!(await client.hasStoredRefreshToken())) {
    await client.login(email, password, "Browser suite", "web", "0.1.11");
  }
  const manifest = await client.getManifest();
  const { item, artifact } = smallestPresentable(manifest.items);
  const grant = await client.getDownloadGrant(artifact.id);
  const thumbnail = item.artifacts.find((a) => a.role === "thumbnail");
  const thumbnailUrl = thumbnail ? (await client.getDownloadGrant(thumbnail.id)).url : null;
  const phases: string[] = [];
  const outcome = await platform.downloadAndStore(
    {
      itemId: item.itemId,
      versionId: item.currentVersionId,
      artifactId: artifact.id,
      url: grant.url,
      totalBytes: grant.sizeBytes || artifact.sizeBytes,
      checksumSha256: checksumOverride ?? grant.checksumSha256,
      mime: grant.mime,
      filename: grant.filename,
      thumbnailUrl,
    },
    (progress) => phases.push(progress.phase),
  );
  const address = await platform.resolveUrl(outcome.blob);
  const bytes = new Uint8Array(await (await fetch(address)).arrayBuffer());
  return {
    itemId: item.itemId,
    grantUrl: grant.url,
    expected: artifact.checksumSha256,
    digest: await platform.sha256Hex(bytes),
    size: bytes.length,
    phases: [...new Set(phases)],
    hadThumbnail: thumbnail !== undefined,
    thumbnailHandle: outcome.thumbnailHandle,
    blob: outcome.blob,
  };
}

async function purge(itemId: string, blob: Parameters<typeof platform.resolveUrl>[0]) {
  const result = await platform.purgeItemFiles(itemId);
  const after = await platform.resolveUrl(blob).then(
    () => "still there",
    (error: unknown) => messageOf(error),
  );
  return { result, after };
}

async function setStage(state: StageState) {
  current = state;
  await platform.broadcastStage(state);
}

async function openStage() {
  try {
    await platform.openStageWindow();
    return { opened: true, multiWindow: platform.capabilities.multiWindow };
  } catch (error) {
    return {
      opened: false,
      message: messageOf(error),
      multiWindow: platform.capabilities.multiWindow,
    };
  }
}

const harness = {
  ready: false,
  /** What opening the Stage at load, with no gesture behind it, came to. */
  openedAtLoad: null as Awaited<ReturnType<typeof openStage>> | null,
  isStage: platform.isStageWindow(),
  received,
  download,
  purge,
  setStage,
  openStage,
  closeStage: () => platform.closeStageWindow(),
  windowReport: () => platform.windowReport(),
  signOut: () => client.signOut(),
};

declare global {
  interface Window {
    harness?: typeof harness;
  }
}

void platform.init().then(async () => {
  if (new URLSearchParams(window.location.search).has("open-stage")) {
    harness.openedAtLoad = await openStage();
  }
  harness.ready = true;
});
window.harness = harness;
