// The studio's entry inside the library shell: a second lock on the account's role, then one
// panel per rail section. Changing section replaces the panel, so its state does not survive.
import { isStudioRole } from "@halvex/shared/roles";
import { usePresenter } from "../../state/store";
import { AttentionPanel } from "./AttentionPanel";
import { CataloguePanel } from "./CataloguePanel";
import { TeamPanel } from "./TeamPanel";

export function StudioScreen({ section }: { section: string }) {
  const { state } = usePresenter();
  if (!state.user || !isStudioRole(state.user.role)) {
    return (
      <div className="empty-state">
        <h2>The studio is not part of your account</h2>
        <p>
          This is where the catalogue is edited and access is granted. Your account browses the
          portfolio and presents it.
        </p>
      </div>
    );
  }
  if (section === "studio:library") return <CataloguePanel key={section} />;
  if (section === "studio:team") return <TeamPanel key={section} />;
  return <AttentionPanel key={section} />;
}
