// Local probing of a master before it is uploaded: a video's duration and size, an image's size,
// a PDF's page count. The file is never read into the page: its container's header is read, or the
// elements and PDF.js stream it from an object address. Measuring never fails: the server measures
// again after conversion.
import { kindForFile } from "@halvex/shared/file-kind";
import { NO_MEASUREMENTS, type Measurements } from "@halvex/shared/measurements";
import type { ItemKind } from "@halvex/shared/domain";
import { releaseMedia } from "../lib/media";
import { blobReader, readVideoHeader } from "./container";

export const PROBE_TIMEOUT_MS = 30_000;

function counted(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) && value > 0
    ? Math.round(value)
    : null;
}

export function measurementsFromMediaMetadata(reading: {
  duration: number;
  width: number;
  height: number;
}): Measurements {
  const seconds = counted(reading.duration) === null ? null : reading.duration;
  return {
    durationMs: seconds === null ? null : Math.round(seconds * 1000),
    width: counted(reading.width),
    height: counted(reading.height),
    pageCount: null,
  };
}

export function measurementsFromImage(reading: {
  naturalWidth: number;
  naturalHeight: number;
}): Measurements {
  return {
    durationMs: null,
    width: counted(reading.naturalWidth),
    height: counted(reading.naturalHeight),
    pageCount: null,
  };
}

export function measurementsFromPageCount(pages: number | null): Measurements {
  return { ...NO_MEASUREMENTS, pageCount: counted(pages) };
}

/** The first of the work, its failure and the timer settles it; `onTimeout` lets the work stop. */
export function withTimeout<T>(work: Promise<T>, ms: number, onTimeout?: () => void): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      onTimeout?.();
      reject(new Error("Reading the file took too long"));
    }, ms);
    work.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/** Reads a PDF's page count from the file and releases it; `cancel` stops a running open. */
export type PdfPageCounter = (file: Blob) => { pages: Promise<number>; cancel: () => void };

export interface MeasureDeps {
  createObjectURL: (blob: Blob) => string;
  revokeObjectURL: (url: string) => void;
  countPdfPages: PdfPageCounter;
  timeoutMs: number;
  /** A video's reading from its container's header, or null to ask a video element. */
  readVideoHeader: (file: Blob) => Promise<ReturnType<typeof measurementsFromMediaMetadata> | null>;
}

// The header alone gives what the commit needs, with no media pipeline started for it.
const readHeader = async (file: Blob) => {
  const reading = await readVideoHeader(blobReader(file), file.size);
  return reading && measurementsFromMediaMetadata(reading);
};

// The configured PDF.js, loaded only when a PDF is measured. It reads the byte ranges it needs
// straight from the file, never the whole file at once.
const countWithPdfJs: PdfPageCounter = (file) => {
  let cancelled = false;
  let cancelTask: (() => void) | null = null;
  const pages = import("../lib/pdf").then(({ FileRangeTransport, countPdfPages }) => {
    if (cancelled) throw new Error("Reading the file took too long");
    const task = countPdfPages(new FileRangeTransport(file));
    cancelTask = task.cancel;
    return task.pages;
  });
  return {
    pages,
    cancel: () => {
      cancelled = true;
      cancelTask?.();
    },
  };
};

function probeVideo(url: string): { reading: Promise<Measurements>; stop: () => void } {
  const video = document.createElement("video");
  const stop = () => releaseMedia(video);
  const reading = new Promise<Measurements>((resolve, reject) => {
    video.preload = "metadata";
    video.muted = true;
    video.onloadedmetadata = () =>
      resolve(
        measurementsFromMediaMetadata({
          duration: video.duration,
          width: video.videoWidth,
          height: video.videoHeight,
        }),
      );
    video.onerror = () => reject(new Error("This file could not be read as a video"));
    video.src = url;
  });
  return { reading, stop };
}

function probeImage(url: string): { reading: Promise<Measurements>; stop: () => void } {
  const image = new Image();
  const reading = new Promise<Measurements>((resolve, reject) => {
    image.onload = () => resolve(measurementsFromImage(image));
    image.onerror = () => reject(new Error("This file could not be read as an image"));
    image.src = url;
  });
  return { reading, stop: () => image.removeAttribute("src") };
}

function probePdf(
  file: Blob,
  counter: PdfPageCounter,
): { reading: Promise<Measurements>; stop: () => void } {
  const task = counter(file);
  return { reading: task.pages.then(measurementsFromPageCount), stop: task.cancel };
}

/** What can be measured of a file on this machine; four nulls when nothing could be. */
export async function measureFile(
  file: File,
  kind?: ItemKind | null,
  deps: Partial<MeasureDeps> = {},
): Promise<Measurements> {
  const decided = kind ?? kindForFile(file.name, file.type);
  if (!decided) return { ...NO_MEASUREMENTS };
  const isPdf = decided === "deck" && file.name.toLowerCase().endsWith(".pdf");
  if (decided === "deck" && !isPdf) return { ...NO_MEASUREMENTS };
  const limit = deps.timeoutMs ?? PROBE_TIMEOUT_MS;
  if (isPdf) {
    // Held to the same limit as the elements: a file PDF.js never finishes must not hold the
    // upload hostage.
    try {
      const probe = probePdf(file, deps.countPdfPages ?? countWithPdfJs);
      return await withTimeout(probe.reading, limit, probe.stop);
    } catch {
      return { ...NO_MEASUREMENTS };
    }
  }
  if (decided === "video") {
    try {
      const read = await withTimeout((deps.readVideoHeader ?? readHeader)(file), limit);
      if (read) return read;
    } catch {
      // A file that cannot be read, or a read that took the whole limit: no element does better.
      return { ...NO_MEASUREMENTS };
    }
  }
  const createUrl = deps.createObjectURL ?? ((blob: Blob) => URL.createObjectURL(blob));
  const revokeUrl = deps.revokeObjectURL ?? ((url: string) => URL.revokeObjectURL(url));
  let url: string | null = null;
  let stop: (() => void) | null = null;
  try {
    url = createUrl(file);
    const probe = decided === "video" ? probeVideo(url) : probeImage(url);
    stop = probe.stop;
    return await withTimeout(probe.reading, limit);
  } catch {
    return { ...NO_MEASUREMENTS };
  } finally {
    // The element goes with the reading, not when it is collected: it holds a decoder and the file.
    stop?.();
    if (url !== null) revokeUrl(url);
  }
}
