// The studio's sections inside the shell, for accounts that may use the studio.
import { StudioScreen } from "../studio/StudioScreen";
import type { StudioSection } from "./rail";

export function StudioView({ section }: { section: StudioSection }) {
  return <StudioScreen section={section} />;
}
