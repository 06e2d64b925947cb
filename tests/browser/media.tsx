// A page that shows the stage's media components on their own, for the browser suite: the deck
// viewer over a fixture PDF and the stage video over a fixture WebM.
import { useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import { DeckViewer } from "../../src/features/stage/DeckViewer";
import { StageVideo } from "../../src/features/stage/StageVideo";
import { renderDeckCover } from "../../src/lib/deckCover";
import { emptyStageState } from "../../src/platform/types";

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
  /** Times one cover of the deck at `url`; answers milliseconds and the image's size in bytes. */
  renderCover: async (url: string) => {
    const began = performance.now();
    const address = await renderDeckCover(url);
    const ms = performance.now() - began;
    const bytes = (await (await fetch(address)).blob()).size;
    URL.revokeObjectURL(address);
    return { ms, bytes };
  },
  /** Draws one cover of the deck at `url`; answers its size and how many of its pixels are dark. */
  coverInk: async (url: string) => {
    const address = await renderDeckCover(url);
    try {
      const image = new Image();
      image.src = address;
      await image.decode();
      const canvas = document.createElement("canvas");
      canvas.width = image.naturalWidth;
      canvas.height = image.naturalHeight;
      const context = canvas.getContext("2d")!;
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
      let dark = 0;
      for (let i = 0; i < data.length; i += 4)
        if (data[i]! + data[i + 1]! + data[i + 2]! < 300) dark += 1;
      return { width: canvas.width, height: canvas.height, dark };
    } finally {
      URL.revokeObjectURL(address);
    }
  },
};
(window as unknown as { harness: typeof harness }).harness = harness;

function Harness() {
  const [shown, setShown] = useState<Shown | null>(null);
  harness.show = setShown;
  // Page keys as the Stage window has them: the host changes the viewer's page.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const delta = event.key === "ArrowRight" ? 1 : event.key === "ArrowLeft" ? -1 : 0;
      if (delta === 0) return;
      event.preventDefault();
      setShown((was) => (was ? { ...was, page: Math.max(1, was.page + delta) } : was));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
  if (shown === null) return null;
  if (shown.kind === "video") {
    return (
      <div className="stage" style={{ position: "absolute", inset: 0 }}>
        <StageVideo
          stageState={{ ...emptyStageState(), blank: false, kind: "video", url: shown.url }}
          onAssetError={(m) => harness.assetErrors.push(m)}
        />
      </div>
    );
  }
  return (
    <DeckViewer
      url={shown.url}
      page={shown.page}
      onLoaded={(count) => harness.loaded.push(count)}
      onPageChange={(page) => {
        harness.pageChanges.push(page);
        setShown((was) => (was && was.page !== page ? { ...was, page } : was));
      }}
      onLink={(url) => harness.links.push(url)}
    />
  );
}

createRoot(document.getElementById("root")!).render(<Harness />);
harness.ready = true;
