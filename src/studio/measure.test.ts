// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_MEASUREMENTS } from "@halvex/shared/measurements";
import {
  measureFile,
  measurementsFromImage,
  measurementsFromMediaMetadata,
  measurementsFromPageCount,
  PROBE_TIMEOUT_MS,
  type PdfPageCounter,
} from "./measure";

afterEach(() => vi.useRealTimers());

describe("reading rules", () => {
  it.each([
    [{ duration: 12.3456, width: 1919.6, height: 1080 }, [12346, 1920, 1080]],
    [{ duration: Infinity, width: 1280, height: 720 }, [null, 1280, 720]],
    [{ duration: 0, width: 0, height: 0 }, [null, null, null]],
    [{ duration: NaN, width: -1, height: 5 }, [null, null, 5]],
  ])("media %j", (reading, [durationMs, width, height]) => {
    expect(measurementsFromMediaMetadata(reading)).toEqual({
      durationMs,
      width,
      height,
      pageCount: null,
    });
  });

  it("images and page counts", () => {
    expect(measurementsFromImage({ naturalWidth: 800, naturalHeight: 0 })).toEqual({
      ...NO_MEASUREMENTS,
      width: 800,
    });
    expect(measurementsFromPageCount(12)).toEqual({ ...NO_MEASUREMENTS, pageCount: 12 });
    expect(measurementsFromPageCount(0)).toEqual(NO_MEASUREMENTS);
    expect(measurementsFromPageCount(null)).toEqual(NO_MEASUREMENTS);
  });
});

function pdfDeps(counter: PdfPageCounter) {
  const revoked: string[] = [];
  return {
    revoked,
    deps: {
      createObjectURL: () => "blob:probe",
      revokeObjectURL: (url: string) => void revoked.push(url),
      countPdfPages: counter,
    },
  };
}

const file = (name: string, type = "") => new File(["%PDF-1.7"], name, { type });

describe("measureFile", () => {
  it("lets go of the probing video once it has read the file", async () => {
    const load = vi.spyOn(HTMLMediaElement.prototype, "load").mockImplementation(() => undefined);
    const made: HTMLVideoElement[] = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, "createElement").mockImplementation((tag: string) => {
      const element = create(tag);
      if (tag === "video") made.push(element as HTMLVideoElement);
      return element;
    });
    const reading = measureFile(new File(["x"], "clip.mp4", { type: "video/mp4" }), null, {
      createObjectURL: () => "blob:probe",
      revokeObjectURL: () => undefined,
      readVideoHeader: async () => null,
    });
    await vi.waitFor(() => expect(made).toHaveLength(1), { timeout: 30_000 });
    made[0]!.dispatchEvent(new Event("loadedmetadata"));
    await reading;
    expect(made[0]!.hasAttribute("src")).toBe(false);
    expect(load).toHaveBeenCalledTimes(1);
    vi.restoreAllMocks();
  });

  it("reads a video's header without starting a media element when the header says it all", async () => {
    const create = vi.spyOn(document, "createElement");
    const clip = new File(["x"], "clip.webm", { type: "video/webm" });
    const read: Blob[] = [];
    const measured = await measureFile(clip, null, {
      readVideoHeader: async (blob) => {
        read.push(blob);
        return { durationMs: 2000, width: 320, height: 180, pageCount: null };
      },
    });
    expect(measured).toEqual({ durationMs: 2000, width: 320, height: 180, pageCount: null });
    expect(read).toEqual([clip]);
    expect(create).not.toHaveBeenCalledWith("video");
    vi.restoreAllMocks();
  });

  it("gives no readings, and starts no element, when the file cannot be read", async () => {
    const create = vi.spyOn(document, "createElement");
    const clip = new File(["x"], "clip.mp4", { type: "video/mp4" });
    const measured = await measureFile(clip, null, {
      readVideoHeader: () => Promise.reject(new Error("NotReadableError")),
    });
    expect(measured).toEqual(NO_MEASUREMENTS);
    expect(create).not.toHaveBeenCalledWith("video");
    vi.restoreAllMocks();
  });

  it("counts a PDF's pages from the file itself, in any letter case", async () => {
    const opened: Blob[] = [];
    const pdf = file("Pitch.PDF");
    const { deps, revoked } = pdfDeps((blob) => {
      opened.push(blob);
      return { pages: Promise.resolve(12), cancel: () => undefined };
    });
    expect(await measureFile(pdf, null, deps)).toEqual({
      ...NO_MEASUREMENTS,
      pageCount: 12,
    });
    expect(opened).toEqual([pdf]);
    expect(revoked).toEqual([]);
  });

  it("gives up on a PDF after the probe limit, stops the renderer and keeps going", async () => {
    vi.useFakeTimers();
    let cancelled = false;
    const { deps } = pdfDeps(() => ({
      pages: new Promise<number>(() => undefined),
      cancel: () => void (cancelled = true),
    }));
    const measuring = measureFile(file("big.pdf"), "deck", deps);
    await vi.advanceTimersByTimeAsync(PROBE_TIMEOUT_MS - 1);
    expect(cancelled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await measuring).toEqual(NO_MEASUREMENTS);
    expect(cancelled).toBe(true);
  });

  it("reads nothing of presentation files the server converts, nor of unknown kinds", async () => {
    const { deps } = pdfDeps(() => {
      throw new Error("must not open");
    });
    for (const name of ["deck.pptx", "talk.key", "notes.txt", "noextension"]) {
      expect(await measureFile(file(name), null, deps), name).toEqual(NO_MEASUREMENTS);
    }
  });

  it("answers no readings when the renderer fails", async () => {
    const { deps } = pdfDeps(() => ({
      pages: Promise.reject(new Error("Invalid PDF structure")),
      cancel: () => undefined,
    }));
    expect(await measureFile(file("broken.pdf"), null, deps)).toEqual(NO_MEASUREMENTS);
  });
});
