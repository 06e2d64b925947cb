import { describe, expect, it } from "vitest";
import { readVideoHeader } from "./container";

type Bytes = number[];

const u16 = (n: number): Bytes => [(n >>> 8) & 255, n & 255];
const u32 = (n: number): Bytes => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const u64 = (n: number): Bytes => [...u32(Math.floor(n / 2 ** 32)), ...u32(n >>> 0)];
const ascii = (s: string): Bytes => [...s].map((c) => c.charCodeAt(0));
const zeros = (n: number): Bytes => new Array<number>(n).fill(0);

// ---- MP4: boxes built field by field.

const box = (type: string, ...parts: Bytes[]): Bytes => {
  const body = parts.flat();
  return [...u32(8 + body.length), ...ascii(type), ...body];
};

const IDENTITY = [0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000];
const TURNED = [0, 0x10000, 0, -0x10000, 0, 0, 0, 0, 0x40000000];

interface Track {
  handler?: string;
  width?: number;
  height?: number;
  stored?: [number, number];
  matrix?: number[];
  pasp?: [number, number];
  long?: boolean;
}

function trak({
  handler = "vide",
  width = 640,
  height = 360,
  stored = [width, height],
  matrix = IDENTITY,
  pasp,
  long = false,
}: Track): Bytes {
  const times = long ? zeros(8 + 8 + 4 + 4 + 8) : zeros(4 + 4 + 4 + 4 + 4);
  const tkhd = box(
    "tkhd",
    [long ? 1 : 0, 0, 0, 3],
    times,
    zeros(16),
    matrix.flatMap((v) => u32(v >>> 0)),
    u32(width * 0x10000),
    u32(height * 0x10000),
  );
  const entry = box(
    "avc1",
    zeros(24),
    u16(stored[0]),
    u16(stored[1]),
    zeros(50),
    pasp ? box("pasp", u32(pasp[0]), u32(pasp[1])) : [],
  );
  const stsd = box("stsd", zeros(4), u32(1), entry);
  const hdlr = box("hdlr", zeros(8), ascii(handler), zeros(12));
  return box("trak", tkhd, box("mdia", hdlr, box("minf", box("stbl", stsd))));
}

function movie({
  ticks = 6000,
  timescale = 1000,
  long = false,
  tracks = [{}] as Track[],
  extra = [] as Bytes[],
} = {}): Bytes {
  const mvhd = long
    ? box("mvhd", [1, 0, 0, 0], zeros(16), u32(timescale), u64(ticks), zeros(80))
    : box("mvhd", zeros(4), zeros(8), u32(timescale), u32(ticks), zeros(80));
  return box("moov", mvhd, ...tracks.map((t) => trak({ long, ...t })), ...extra);
}

const ftyp = box("ftyp", ascii("isom"), zeros(4), ascii("isomavc1"));
const mdat = (n: number) => box("mdat", zeros(n));

// ---- Matroska: elements with one-byte sizes, or eight-byte ones past 126 bytes.

const element = (id: number, ...parts: Bytes[]): Bytes => {
  const body = parts.flat();
  const idBytes = u32(id).slice(Math.clz32(id) >> 3);
  const size = body.length < 127 ? [0x80 | body.length] : [0x01, ...u64(body.length).slice(1)];
  return [...idBytes, ...size, ...body];
};
const float64 = (n: number): Bytes => {
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, n);
  return [...new Uint8Array(view.buffer)];
};
const float32 = (n: number): Bytes => {
  const view = new DataView(new ArrayBuffer(4));
  view.setFloat32(0, n);
  return [...new Uint8Array(view.buffer)];
};

const ebmlHead = element(0x1a45dfa3, element(0x4282, ascii("webm")));
const info = (...fields: Bytes[]) => element(0x1549a966, ...fields);
const scale = (n: number) => element(0x2ad7b1, u32(n));
const duration = (n: number, bytes: 4 | 8 = 8) =>
  element(0x4489, bytes === 8 ? float64(n) : float32(n));
const video = (...fields: Bytes[]) => element(0xae, element(0x83, [1]), element(0xe0, ...fields));
const audio = element(0xae, element(0x83, [2]));
const tracks = (...entries: Bytes[]) => element(0x1654ae6b, ...entries);
const picture = (w: number, h: number) => [element(0xb0, u16(w)), element(0xba, u16(h))];
const cluster = element(0x1f43b675, zeros(40));
const segment = (...children: Bytes[]) => element(0x18538067, ...children);
// A segment written live: its size is all ones, "unknown".
const liveSegment = (...children: Bytes[]) => [
  ...u32(0x18538067),
  ...[0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff],
  ...children.flat(),
];

async function read(bytes: Bytes) {
  const file = Uint8Array.from(bytes);
  const reads: [number, number][] = [];
  const reading = await readVideoHeader(async (start, end) => {
    reads.push([start, end]);
    return file.slice(start, end);
  }, file.length);
  return { reading, reads };
}

const SIX_SECONDS = { duration: 6, width: 640, height: 360 };

describe("reading a video's header", () => {
  it.each([
    ["an MP4 whose header follows its media", [...ftyp, ...mdat(100), ...movie()], SIX_SECONDS],
    ["an MP4 whose header leads", [...ftyp, ...movie(), ...mdat(100)], SIX_SECONDS],
    [
      "long-form header boxes and an odd time scale",
      [...ftyp, ...movie({ long: true, ticks: 5 * 90000 + 45000, timescale: 90000 })],
      { duration: 5.5, width: 640, height: 360 },
    ],
    [
      "sound beside the picture",
      [...ftyp, ...movie({ tracks: [{ handler: "soun" }, {}] })],
      SIX_SECONDS,
    ],
    [
      "square pixels said outright",
      [...ftyp, ...movie({ tracks: [{ pasp: [1, 1] }] })],
      SIX_SECONDS,
    ],
    [
      "a WebM file in the default time scale",
      [
        ...ebmlHead,
        ...segment(info(duration(2008)), tracks(audio, video(...picture(320, 180))), cluster),
      ],
      { duration: 2.008, width: 320, height: 180 },
    ],
    [
      "a WebM file written live, with its sizes unknown, and a short duration field",
      [
        ...ebmlHead,
        ...liveSegment(
          info(scale(1_000_000), duration(4000, 4)),
          tracks(video(...picture(640, 360))),
        ),
      ],
      { duration: 4, width: 640, height: 360 },
    ],
    [
      "a shown size equal to the stored one",
      [
        ...ebmlHead,
        ...segment(
          info(duration(1000)),
          tracks(video(...picture(320, 180), element(0x54b0, u16(320)), element(0x54ba, u16(180)))),
        ),
      ],
      { duration: 1, width: 320, height: 180 },
    ],
  ])("reads %s", async (_name, bytes, expected) => {
    expect((await read(bytes)).reading).toEqual(expected);
  });

  it("reads the header boxes, never the media between them", async () => {
    const bytes = [...ftyp, ...box("mdat", zeros(400_000)), ...movie()];
    const { reading, reads } = await read(bytes);
    expect(reading).toEqual(SIX_SECONDS);
    const total = reads.reduce((sum, [start, end]) => sum + end - start, 0);
    expect(total).toBeLessThan(140_000);
  });

  it("skips media whose box gives its size in 64 bits", async () => {
    const big = [...u32(1), ...ascii("mdat"), ...u64(16 + 300), ...zeros(300)];
    expect((await read([...ftyp, ...big, ...movie()])).reading).toEqual(SIX_SECONDS);
  });

  // Each of these the element reads differently from the plain header, or the header cannot say.
  it.each([
    ["a turned picture", [...ftyp, ...movie({ tracks: [{ matrix: TURNED }] })]],
    ["stretched pixels", [...ftyp, ...movie({ tracks: [{ width: 640, stored: [320, 360] }] })]],
    ["non-square pixels in a pasp box", [...ftyp, ...movie({ tracks: [{ pasp: [2, 1] }] })]],
    ["a fragmented MP4", [...ftyp, ...movie({ extra: [box("mvex", box("trex", zeros(24)))] })]],
    ["an MP4 of unknown length", [...ftyp, ...movie({ ticks: 0 })]],
    ["two pictures", [...ftyp, ...movie({ tracks: [{}, {}] })]],
    ["sound alone", [...ftyp, ...movie({ tracks: [{ handler: "soun" }] })]],
    ["an MP4 cut off in its header", [...ftyp, ...mdat(10), ...movie()].slice(0, -20)],
    [
      "a header box that runs past the file",
      [...ftyp, ...u32(1000), ...ascii("moov"), ...zeros(10)],
    ],
    ["a picture file", [0x89, ...ascii("PNG\r\n\u001a\n"), ...zeros(40)]],
    ["a file shorter than a box", ascii("abc")],
    [
      "a WebM file without a duration",
      [...ebmlHead, ...segment(info(scale(1_000_000)), tracks(video(...picture(320, 180))))],
    ],
    [
      "a WebM picture shown at another size",
      [
        ...ebmlHead,
        ...segment(
          info(duration(1000)),
          tracks(video(...picture(320, 180), element(0x54b0, u16(640)), element(0x54ba, u16(180)))),
        ),
      ],
    ],
    [
      "a WebM picture cropped",
      [
        ...ebmlHead,
        ...segment(info(duration(1000)), tracks(video(...picture(320, 180), element(0x54aa, [8])))),
      ],
    ],
    [
      "a WebM file whose media starts before its tracks",
      [...ebmlHead, ...segment(info(duration(1000)), cluster, tracks(video(...picture(320, 180))))],
    ],
  ])("leaves %s to the element", async (_name, bytes) => {
    expect((await read(bytes)).reading).toBeNull();
  });

  it("passes on a failure to read the file", async () => {
    const failing = readVideoHeader(() => Promise.reject(new Error("NotReadableError")), 1000);
    await expect(failing).rejects.toThrow("NotReadableError");
  });
});
