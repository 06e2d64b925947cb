// The one PDF.js configuration of the front end. Documents are parsed in PDF.js's own module worker,
// served as a separate asset of the build, and never in PDF.js's in-page fallback: a long deck
// parsed on the page's thread would freeze the window that presents it. Every document is opened
// through `openPdf`, which shares one worker and switches script evaluation off.
import { getDocument, GlobalWorkerOptions, PDFDataRangeTransport, PDFWorker } from "pdfjs-dist";
import type { PDFDocumentLoadingTask } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";
export type PdfLoadingTask = PDFDocumentLoadingTask;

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

/** Opens a document by address, from bytes or from a local file, in the shared worker, with evaluation off. */
export function openPdf(source: PdfSource): PDFDocumentLoadingTask {
  return getDocument({ ...sourceOptions(source), worker: pdfWorker(), isEvalSupported: false });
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
