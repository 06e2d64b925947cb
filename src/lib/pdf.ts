// The one PDF.js configuration of the front end. Documents are parsed in PDF.js's own module worker,
// served as a separate asset of the build, and never in PDF.js's in-page fallback: a long deck
// parsed on the page's thread would freeze the window that presents it. Every document is opened
// through `openPdf`, which shares one worker and switches script evaluation off.
//
// A document's fonts normally become font faces of the page, each under a name of that document's
// own, even where the PDF only names a standard font. The web engine keeps every such face until
// memory runs short and then frees them all at once, which freezes the window for seconds when
// covers are drawn by the thousand. Covers therefore draw their text as shapes from the fonts'
// outlines (the standard fonts' from PDF.js's own font files) and add no font face at all. A font
// the document names without embedding it and that is not a standard one (Calibri and the like)
// has no outlines to draw: its text is written in the system's own face of its kind instead, as a
// named system face needs no font face of the page.
import { getDocument, GlobalWorkerOptions, PDFDataRangeTransport, PDFWorker } from "pdfjs-dist";
import type { PDFDocumentLoadingTask, PDFPageProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
export type PdfLoadingTask = PDFDocumentLoadingTask;

// PDF.js's files for the standard fonts, each an asset of the build, by file name.
const standardFontFiles: Record<string, string> = Object.fromEntries(
  Object.entries(
    import.meta.glob<string>("/node_modules/pdfjs-dist/standard_fonts/*.{pfb,ttf}", {
      query: "?url",
      import: "default",
      eager: true,
    }),
  ).map(([path, url]) => [path.slice(path.lastIndexOf("/") + 1), url]),
);

const standardFontBytes = new Map<string, Promise<Uint8Array>>();

/**
 * Hands PDF.js a standard font's file when a document names the font without embedding it; each
 * file is fetched once a session (PDF.js copies what it is given into its worker).
 */
class StandardFontFiles {
  async fetch({ filename }: { filename: string }): Promise<Uint8Array> {
    const url = standardFontFiles[filename];
    if (url === undefined) throw new Error(`PDF.js has no standard font file ${filename}`);
    let bytes = standardFontBytes.get(filename);
    if (bytes === undefined) {
      bytes = fetch(url).then(async (answer) => {
        if (!answer.ok) throw new Error(`The standard font file ${filename} did not load`);
        return new Uint8Array(await answer.arrayBuffer());
      });
      // A failed fetch is tried again by the next document.
      bytes.catch(() => standardFontBytes.delete(filename));
      standardFontBytes.set(filename, bytes);
    }
    return bytes;
  }
}

/** The worker module's address under the build's assets. */
export const PDF_WORKER_URL: string = workerUrl;

// Anything that reaches PDF.js without `openPdf` still gets a real worker from the same asset.
GlobalWorkerOptions.workerSrc = PDF_WORKER_URL;

let shared: PDFWorker | null = null;

/**
 * The one worker every document shares, started on first use. It is handed to each document rather
 * than set as PDF.js's global port, so releasing a document never tears down the worker under the
 * next one.
 */
export function pdfWorker(): PDFWorker {
  if (shared === null) {
    // Never PDF.js's in-page fallback: a deck parsed on the page's thread would freeze the window.
    if (typeof Worker === "undefined")
      throw new Error("This window cannot read a PDF in the background.");
    const port = new Worker(PDF_WORKER_URL, { type: "module", name: "pdf.js" });
    const worker = PDFWorker.fromPort({ port });
    shared = worker;
    return worker;
  }
  return shared;
}

/**
 * Hands PDF.js only the byte ranges it asks for, read from a local file, so a large deck is never
 * read whole into the page (and no address needs fetching).
 */
export class FileRangeTransport extends PDFDataRangeTransport {
  constructor(private readonly file: Blob) {
    super(file.size, null);
  }

  override requestDataRange(begin: number, end: number): void {
    this.file
      .slice(begin, end)
      .arrayBuffer()
      .then(
        (bytes) => this.onDataRange(begin, new Uint8Array(bytes)),
        () => this.abort(),
      );
  }
}

export type PdfSource = string | Uint8Array | FileRangeTransport;

function sourceOptions(source: PdfSource) {
  if (typeof source === "string") return { url: source };
  if (source instanceof Uint8Array) return { data: source };
  return { range: source, length: source.length, disableAutoFetch: true, disableStream: true };
}

export interface OpenPdfOptions {
  /** Text drawn as shapes, adding no font face to the page: for documents drawn by the thousand. */
  textAsShapes?: boolean;
}

const TEXT_AS_SHAPES = {
  disableFontFace: true,
  useSystemFonts: false,
  StandardFontDataFactory: StandardFontFiles,
} as const;

// What PDF.js hands the page for a font, as far as choosing how its text is drawn goes.
interface PageFont {
  missingFile?: boolean;
  systemFontInfo?: unknown;
  disableFontFace?: boolean;
}

const writingMissingFonts = new WeakSet<object>();

/**
 * Makes the text of fonts a document opened `textAsShapes` names without any outlines (neither
 * embedded nor standard) be written in the system face PDF.js picks for them (sans-serif, serif or
 * monospace): as shapes it would draw nothing at all. Call before the page is rendered; it holds
 * for every page of the document.
 */
export function writeTextOfMissingFonts(page: PDFPageProxy): void {
  const fonts = page.commonObjs;
  if (writingMissingFonts.has(fonts)) return;
  writingMissingFonts.add(fonts);
  const resolve = fonts.resolve.bind(fonts);
  fonts.resolve = (id: string, data?: unknown) => {
    const font = data as PageFont | null | undefined;
    if (
      typeof font === "object" &&
      font !== null &&
      font.missingFile === true &&
      !font.systemFontInfo
    )
      font.disableFontFace = false;
    resolve(id, data);
  };
}

/** Opens a document by address, from bytes or from a local file, in the shared worker, with evaluation off. */
export function openPdf(source: PdfSource, options: OpenPdfOptions = {}): PDFDocumentLoadingTask {
  return getDocument({
    ...sourceOptions(source),
    ...(options.textAsShapes === true ? TEXT_AS_SHAPES : {}),
    worker: pdfWorker(),
    isEvalSupported: false,
  });
}

/** A document's page count for the studio's probe; `cancel` releases the document early. */
export function countPdfPages(source: PdfSource): { pages: Promise<number>; cancel: () => void } {
  const task = openPdf(source);
  const release = () => void task.destroy().catch(() => undefined);
  return {
    pages: task.promise.then((document) => document.numPages).finally(release),
    cancel: release,
  };
}
