// A deck's cover: its first page drawn at the cover's width and encoded as a JPEG object address.
import { COVER_WIDTH, coverScale } from "./deckLayout";
import { openPdf, writeTextOfMissingFonts } from "./pdf";

const JPEG_QUALITY = 0.85;

/** Renders page 1 of the deck at `url`; the caller owns the object address it answers. */
export async function renderDeckCover(url: string, width: number = COVER_WIDTH): Promise<string> {
  // A mirror draws a cover for every deck: none may leave a font face behind in the page.
  const task = openPdf(url, { textAsShapes: true });
  let canvas: HTMLCanvasElement | null = null;
  try {
    const document = await task.promise;
    const page = await document.getPage(1);
    writeTextOfMissingFonts(page);
    const base = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: coverScale(base.width, width) });
    canvas = window.document.createElement("canvas");
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const context = canvas.getContext("2d");
    if (!context) throw new Error("This machine cannot render a deck cover");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvasContext: context, viewport }).promise;
    const drawn = canvas;
    const image = await new Promise<Blob | null>((resolve) =>
      drawn.toBlob(resolve, "image/jpeg", JPEG_QUALITY),
    );
    if (!image) throw new Error("Could not encode the deck cover");
    return URL.createObjectURL(image);
  } finally {
    // The canvas's pixels go now rather than whenever the page collects its garbage: a mirror
    // draws covers one after another, and many megabytes each would pile up meanwhile.
    if (canvas !== null) {
      canvas.width = 0;
      canvas.height = 0;
    }
    // Released whether or not it opened, without waiting.
    void task.destroy().catch(() => undefined);
  }
}
