// A page that shows the stage's media components on their own, for the browser suite: the deck
// viewer over a fixture PDF and the stage video over a fixture WebM.
import { useState } from "react";
import { createRoot } from "react-dom/client";
import { DeckViewer } from "../../src/features/present/DeckViewer";
import { StageVideo } from "../../src/features/present/StageVideo";

interface Shown {
  kind: "deck" | "video";
  url: string;
  page: number;
}

const harness = {
  ready: false,
  loaded: [] as number[],
  pageChanges: [] as number[],
  links: [] as string[],
  assetErrors: [] as (string | null)[],
  show: (_: Shown) => {},
};
(window as unknown as { harness: typeof harness }).harness = harness;

function Harness() {
  const [shown, setShown] = useState<Shown | null>(null);
  harness.show = setShown;
  if (shown === null) return null;
  if (shown.kind === "video") {
    return (
      <div className="stage" style={{ position: "absolute", inset: 0 }}>
        <StageVideo url={shown.url} onAssetError={(m) => harness.assetErrors.push(m)} />
      </div>
    );
  }
  return (
    <DeckViewer
      url={shown.url}
      page={shown.page}
      onLoaded={(count) => harness.loaded.push(count)}
      onPageChange={(page) => harness.pageChanges.push(page)}
      onLink={(url) => harness.links.push(url)}
    />
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
harness.ready = true;
