// The rail's groups and entries, and what the shell derives from the rail id.
import type { UserRole } from "@halvex/shared/domain";
import { isStudioRole } from "@halvex/shared/roles";
import type { IconName } from "../../components/Icon";
import { LIBRARY_VIEWS, type LibraryView } from "../../state/queries";

export const STUDIO_SECTIONS = ["studio:attention", "studio:library", "studio:team"] as const;
export type StudioSection = (typeof STUDIO_SECTIONS)[number];
export type RailId = LibraryView | StudioSection;

export interface RailEntry {
  id: RailId;
  label: string;
  icon: IconName;
  count?: number;
}

export interface RailGroup {
  title?: string;
  entries: RailEntry[];
}

export interface RailCounts {
  all: number;
  video: number;
  image: number;
  deck: number;
  plan: number;
}

export function isStudioSection(id: string): id is StudioSection {
  return (STUDIO_SECTIONS as readonly string[]).includes(id);
}

export function viewOf(id: RailId): LibraryView | null {
  return (LIBRARY_VIEWS as readonly string[]).includes(id) ? (id as LibraryView) : null;
}

export function railGroups(counts: RailCounts, role: UserRole | null): RailGroup[] {
  const groups: RailGroup[] = [
    {
      title: "Browse",
      entries: [
        { id: "all", label: "All work", icon: "home", count: counts.all },
        { id: "video", label: "Video", icon: "play", count: counts.video },
        { id: "image", label: "Images", icon: "image", count: counts.image },
        { id: "deck", label: "Decks", icon: "deck", count: counts.deck },
      ],
    },
    {
      title: "Plan",
      entries: [{ id: "plan", label: "Run of show", icon: "list", count: counts.plan }],
    },
  ];
  if (role !== null && isStudioRole(role)) {
    groups.push({
      title: "Studio",
      entries: [
        { id: "studio:attention", label: "Needs attention", icon: "alert" },
        { id: "studio:library", label: "Catalogue", icon: "list" },
        { id: "studio:team", label: "Team", icon: "user" },
      ],
    });
  }
  return groups;
}

export function viewLabel(groups: readonly RailGroup[], view: LibraryView | null): string {
  for (const group of groups) {
    for (const entry of group.entries) if (entry.id === view) return entry.label;
  }
  return "this view";
}

export type EmptyReason = "catalogue-empty" | "view-empty" | "filtered-out";

export function emptyReason(catalogueSize: number, filterLabels: readonly string[]): EmptyReason {
  if (catalogueSize === 0) return "catalogue-empty";
  return filterLabels.length > 0 ? "filtered-out" : "view-empty";
}
