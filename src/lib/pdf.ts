// The one PDF.js configuration of the front end. Documents are parsed in PDF.js's own module worker,
// served as a separate asset of the build, and never in PDF.js's in-page fallback: a long deck
// parsed on the page's thread would freeze the window that presents it. Every document is opened
// with script evaluation switched off.
import { getDocument, GlobalWorkerOptions, PDFDataRangeTransport } from "pdfjs-dist";
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from "pdfjs-dist";
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";

export type { PDFDocumentProxy, PDFPageProxy } from "pdfjs-dist";

/** The worker module's address under the build's assets. */
export const PDF_WORKER_URL: string = workerUrl;

let port: Worker | null = null;

/** The one worker every document shares, started on first use. */
export function pdfWorker(): Worker {
  if (port === null) {
    port = new Worker(PDF_WORKER_URL, { type: "module", name: "pdf.js" });
    GlobalWorkerOptions.workerPort = port;
  }
  return port;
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
  pdfWorker();
  return getDocument({ ...sourceOptions(source), isEvalSupported: false });
}

/** Releases a document without waiting and without reporting a failure to release. */
export function releasePdf(document: PDFDocumentProxy | null | undefined): void {
  if (document) void document.destroy().catch(() => undefined);
}
