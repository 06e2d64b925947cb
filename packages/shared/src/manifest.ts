// How the library server projects its catalogue into the manifest. A device reads the results from
// the manifest and never recomputes them, except the cover choice, which it applies itself.
import type { ArtifactRef, ArtifactRole, ItemKind, LibraryItem, ManifestItem } from "./domain";

/** Seconds per page when a deck has no measured duration. */
export const DECK_SECONDS_PER_PAGE = 30;
/** The cap of a deck's nominal time (10 minutes). */
export const DECK_MAX_NOMINAL_MS = 600_000;
/** How long a still image holds a room. */
export const IMAGE_NOMINAL_MS = 60_000;

const VIDEO_FALLBACK_MS = 180_000;
const DECK_FALLBACK_PAGES = 12;

// A video is presented from its H.264 proxy whenever one exists: a master in another codec can
// render black in some web views. A deck prefers its PDF rendition.
const PRESENTATION_ROLES: Readonly<Record<ItemKind, readonly ArtifactRole[]>> = {
  video: ["proxy", "rendition", "source"],
  deck: ["rendition", "source"],
  image: ["source", "rendition"],
};

function firstOfRole(artifacts: readonly ArtifactRef[], role: ArtifactRole): ArtifactRef | null {
  return artifacts.find((artifact) => artifact.role === role) ?? null;
}

/** The cover: the first "thumbnail", else the first "poster", else none. */
export function pickThumbnailArtifact(artifacts: readonly ArtifactRef[]): ArtifactRef | null {
  return firstOfRole(artifacts, "thumbnail") ?? firstOfRole(artifacts, "poster");
}

/** The artifact a presenter downloads and plays, by the item's kind; null when there is none. */
export function pickPresentationArtifact(
  kind: ItemKind,
  artifacts: readonly ArtifactRef[],
): ArtifactRef | null {
  for (const role of PRESENTATION_ROLES[kind]) {
    const found = firstOfRole(artifacts, role);
    if (found) return found;
  }
  return null;
}

/**
 * The artifacts of a version a presenter could be given: those of a role the presentation choice
 * takes for the kind. A cover alone is never one.
 */
export function presentableArtifacts(
  kind: ItemKind,
  artifacts: readonly ArtifactRef[],
): ArtifactRef[] {
  const roles = PRESENTATION_ROLES[kind];
  return artifacts.filter((artifact) => roles.includes(artifact.role));
}

/** The presentation artifact plus the cover artifact. */
export function payloadBytesFor(
  presentation: ArtifactRef,
  artifacts: readonly ArtifactRef[],
): number {
  return presentation.sizeBytes + (pickThumbnailArtifact(artifacts)?.sizeBytes ?? 0);
}

/** The nominal running time used for time budgeting. */
export function nominalRuntimeMs(
  kind: ItemKind,
  presentation: ArtifactRef,
  artifacts: readonly ArtifactRef[],
): number {
  switch (kind) {
    case "video": {
      // The source is consulted only when the presentation file was never measured.
      const duration =
        presentation.durationMs ?? firstOfRole(artifacts, "source")?.durationMs ?? null;
      return duration !== null && duration > 0 ? duration : VIDEO_FALLBACK_MS;
    }
    case "deck": {
      const pages =
        presentation.pageCount !== null && presentation.pageCount > 0
          ? presentation.pageCount
          : DECK_FALLBACK_PAGES;
      return Math.min(pages * DECK_SECONDS_PER_PAGE * 1000, DECK_MAX_NOMINAL_MS);
    }
    case "image":
      return IMAGE_NOMINAL_MS;
  }
}

/**
 * One catalogue item as the manifest carries it, or null when it must be left out: not
 * published, no current version, or nothing to present (so no tile is shown that cannot play).
 */
export function projectManifestItem(item: LibraryItem): ManifestItem | null {
  const version = item.currentVersion;
  if (item.status !== "published" || version === null) return null;
  const presentation = pickPresentationArtifact(item.kind, version.artifacts);
  if (presentation === null) return null;
  return {
    itemId: item.id,
    title: item.title,
    kind: item.kind,
    summary: item.summary,
    clientName: item.clientName,
    status: item.status,
    currentVersionId: version.id,
    versionNo: version.versionNo,
    changelog: version.changelog,
    publishedAt: version.publishedAt,
    updatedAt: item.updatedAt,
    tags: item.tags,
    artifacts: version.artifacts,
    presentationArtifactId: presentation.id,
    payloadBytes: payloadBytesFor(presentation, version.artifacts),
    runtimeMs: nominalRuntimeMs(item.kind, presentation, version.artifacts),
  };
}
