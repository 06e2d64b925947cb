// The studio's sections inside the shell, for accounts that may use the studio.
import type { StudioSection } from "./rail";

const HEADINGS: Record<StudioSection, string> = {
  "studio:attention": "Needs attention",
  "studio:library": "Catalogue",
  "studio:team": "Team",
};

export function StudioView({ section }: { section: StudioSection }) {
  return (
    <section className="studio">
      <h1>{HEADINGS[section]}</h1>
    </section>
  );
}
