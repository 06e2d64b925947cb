// A video's duration and picture size read from its container's header (MP4 and QuickTime, Matroska
// and WebM), without a media pipeline: a web view that starts one for a probe takes seconds over the
// first of a session. Only plain headers are read; anything this does not read for certain (a turned
// or stretched picture, a fragmented or live-written file, more than one picture track) gives null,
// and the caller asks a video element instead.

/** What a video element would read: seconds, and the picture's width and height. */
export interface MediaReading {
  duration: number;
  width: number;
  height: number;
}

/** Bytes `start` to `end` (exclusive) of the file. */
export type ReadBytes = (start: number, end: number) => Promise<Uint8Array>;

// Reads are made in windows of this size, so a small file's header boxes come from one read.
const WINDOW_BYTES = 64 * 1024;
// A header larger than this (an index of hours of video) is left to the element.
const MAX_HEADER_BYTES = 16 * 2 ** 20;

class ByteSource {
  private start = 0;
  private bytes: Uint8Array = new Uint8Array(0);

  constructor(
    private readonly read: ReadBytes,
    readonly size: number,
  ) {}

  /** `length` bytes at `at`, or null when the file ends before them. */
  async at(at: number, length: number): Promise<Uint8Array | null> {
    if (at < 0 || length < 0 || at + length > this.size) return null;
    const from = at - this.start;
    if (from >= 0 && from + length <= this.bytes.length)
      return this.bytes.subarray(from, from + length);
    const end = Math.min(this.size, at + Math.max(length, WINDOW_BYTES));
    const bytes = await this.read(at, end);
    if (bytes.length !== end - at) return null;
    this.start = at;
    this.bytes = bytes;
    return bytes.subarray(0, length);
  }
}

class Unreadable extends Error {}

function fail(): never {
  throw new Unreadable();
}

function u16(b: Uint8Array, at: number): number {
  if (at + 2 > b.length) fail();
  return (b[at]! << 8) | b[at + 1]!;
}

function u32(b: Uint8Array, at: number): number {
  if (at + 4 > b.length) fail();
  return ((b[at]! << 24) | (b[at + 1]! << 16) | (b[at + 2]! << 8) | b[at + 3]!) >>> 0;
}

function i32(b: Uint8Array, at: number): number {
  return u32(b, at) | 0;
}

function u64(b: Uint8Array, at: number): number {
  const high = u32(b, at);
  // Past 2^53 a count is not exact, and no file holds that many bytes or ticks.
  if (high >= 2 ** 21) fail();
  return high * 2 ** 32 + u32(b, at + 4);
}

function text(b: Uint8Array, at: number, length: number): string {
  if (at + length > b.length) fail();
  return String.fromCharCode(...b.subarray(at, at + length));
}

// ---- MP4 and QuickTime: a tree of boxes, each a 32-bit size (or 1 and a 64-bit one) and a type.

interface Box {
  type: string;
  /** Where its contents start and end within the buffer. */
  start: number;
  end: number;
}

function boxesIn(b: Uint8Array, from = 0, to = b.length): Box[] {
  const found: Box[] = [];
  let at = from;
  while (at + 8 <= to) {
    let size = u32(b, at);
    let head = 8;
    if (size === 1) {
      size = u64(b, at + 8);
      head = 16;
    } else if (size === 0) {
      size = to - at;
    }
    if (size < head || at + size > to) fail();
    found.push({ type: text(b, at + 4, 4), start: at + head, end: at + size });
    at += size;
  }
  return found;
}

function child(b: Uint8Array, parent: Box, type: string): Box | null {
  return boxesIn(b, parent.start, parent.end).find((box) => box.type === type) ?? null;
}

function path(b: Uint8Array, parent: Box, types: string[]): Box | null {
  let box: Box | null = parent;
  for (const type of types) {
    if (!box) return null;
    box = child(b, box, type);
  }
  return box;
}

const TOP_LEVEL_TYPES = new Set(["ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"]);

/** The `moov` box's bytes, found by walking the file's top-level boxes; null for none. */
async function movieBox(source: ByteSource): Promise<Uint8Array | null> {
  let at = 0;
  while (at + 8 <= source.size) {
    const head = await source.at(at, Math.min(16, source.size - at));
    if (!head) return null;
    let size = u32(head, 0);
    let headBytes = 8;
    if (size === 1) {
      size = u64(head, 8);
      headBytes = 16;
    } else if (size === 0) {
      size = source.size - at;
    }
    const type = text(head, 4, 4);
    if (at === 0 && !TOP_LEVEL_TYPES.has(type)) return null;
    if (size < headBytes) return null;
    if (type === "moov") {
      if (size - headBytes > MAX_HEADER_BYTES) return null;
      return source.at(at + headBytes, size - headBytes);
    }
    at += size;
  }
  return null;
}

const IDENTITY = [0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000];

/** Width and height of a video track whose picture is shown as stored, else null. */
function plainPictureSize(b: Uint8Array, trak: Box): { width: number; height: number } | null {
  const tkhd = child(b, trak, "tkhd");
  const stsd = path(b, trak, ["mdia", "minf", "stbl", "stsd"]);
  if (!tkhd || !stsd) fail();
  const version = b[tkhd.start]!;
  const matrixAt = tkhd.start + (version === 1 ? 52 : 40);
  // Turned, mirrored or scaled pictures are for the element to size.
  if (IDENTITY.some((value, i) => i32(b, matrixAt + i * 4) !== value)) return null;
  const width = u32(b, matrixAt + 36) / 0x10000;
  const height = u32(b, matrixAt + 40) / 0x10000;
  // One sample description, whose stored size is the size shown and whose pixels are square.
  if (u32(b, stsd.start + 4) !== 1) return null;
  const [entry] = boxesIn(b, stsd.start + 8, stsd.end);
  if (!entry || u16(b, entry.start + 24) !== width || u16(b, entry.start + 26) !== height) {
    return null;
  }
  const extensions = boxesIn(b, entry.start + 78, entry.end);
  if (extensions.some((box) => box.type === "clap")) return null;
  const pasp = extensions.find((box) => box.type === "pasp");
  if (pasp && u32(b, pasp.start) !== u32(b, pasp.start + 4)) return null;
  return { width, height };
}

function measureMovie(b: Uint8Array): MediaReading | null {
  const movie: Box = { type: "moov", start: 0, end: b.length };
  const boxes = boxesIn(b);
  // A fragmented file's header may not count the fragments that follow it.
  if (boxes.some((box) => box.type === "mvex")) return null;
  const mvhd = boxes.find((box) => box.type === "mvhd");
  if (!mvhd) return null;
  const long = b[mvhd.start] === 1;
  const timescale = u32(b, mvhd.start + (long ? 20 : 12));
  const ticks = long ? u64(b, mvhd.start + 24) : u32(b, mvhd.start + 16);
  if (timescale === 0 || ticks === 0 || (!long && ticks === 0xffffffff)) return null;
  const video = boxesIn(b, movie.start, movie.end)
    .filter((box) => box.type === "trak")
    .filter((trak) => {
      const hdlr = path(b, trak, ["mdia", "hdlr"]);
      return hdlr !== null && text(b, hdlr.start + 8, 4) === "vide";
    });
  if (video.length !== 1) return null;
  const size = plainPictureSize(b, video[0]!);
  if (!size) return null;
  return { duration: ticks / timescale, ...size };
}

// ---- Matroska and WebM: EBML elements, each a variable-length identifier and size.

const EBML = 0x1a45dfa3;
const SEGMENT = 0x18538067;
const CLUSTER = 0x1f43b675;
const INFO = 0x1549a966;
const TRACKS = 0x1654ae6b;
const TIMESTAMP_SCALE = 0x2ad7b1;
const DURATION = 0x4489;
const TRACK_ENTRY = 0xae;
const TRACK_TYPE = 0x83;
const VIDEO = 0xe0;
const PIXEL_WIDTH = 0xb0;
const PIXEL_HEIGHT = 0xba;
const DISPLAY_WIDTH = 0x54b0;
const DISPLAY_HEIGHT = 0x54ba;
// Video settings that change the picture shown from the one stored.
const RESHAPING = new Set([0x54aa, 0x54bb, 0x54cc, 0x54dd, 0x54b2, 0x53b8, 0x7670]);
const VIDEO_TRACK = 1;

interface Element {
  id: number;
  /** Where its contents start; its size, or null when it is written as unknown. */
  start: number;
  size: number | null;
}

/** An EBML number of 1 to 8 bytes: its length and its value (marker kept for identifiers). */
function vint(b: Uint8Array, at: number, keepMarker: boolean): { length: number; value: number } {
  if (at >= b.length) fail();
  const first = b[at]!;
  const length = Math.clz32(first) - 23;
  if (length < 1 || length > 8 || at + length > b.length) fail();
  let value = keepMarker ? first : first & (0xff >> length);
  let allOnes = value === 0xff >> length;
  for (let i = 1; i < length; i += 1) {
    value = value * 256 + b[at + i]!;
    allOnes &&= b[at + i] === 0xff;
  }
  if (!keepMarker && allOnes) return { length, value: -1 };
  return { length, value };
}

function elementAt(b: Uint8Array, at: number): Element {
  const id = vint(b, at, true);
  if (id.length > 4) fail();
  const size = vint(b, at + id.length, false);
  return {
    id: id.value,
    start: at + id.length + size.length,
    size: size.value < 0 ? null : size.value,
  };
}

function elementsIn(b: Uint8Array, from: number, to: number): Element[] {
  const found: Element[] = [];
  for (let at = from; at < to;) {
    const element = elementAt(b, at);
    if (element.size === null || element.start + element.size > to) fail();
    found.push(element);
    at = element.start + element.size;
  }
  return found;
}

function unsigned(b: Uint8Array, element: Element): number {
  if (element.size! > 6) fail();
  let value = 0;
  for (let i = 0; i < element.size!; i += 1) value = value * 256 + b[element.start + i]!;
  return value;
}

function float(b: Uint8Array, element: Element): number {
  const view = new DataView(b.buffer, b.byteOffset + element.start, element.size!);
  if (element.size === 4) return view.getFloat32(0);
  if (element.size === 8) return view.getFloat64(0);
  return fail();
}

/** The Info and Tracks elements' bytes, read from the segment's start up to its first cluster. */
async function segmentHeaders(
  source: ByteSource,
): Promise<{ info: Uint8Array; tracks: Uint8Array } | null> {
  const EBML_HEAD_BYTES = 12;
  const first = await source.at(0, Math.min(EBML_HEAD_BYTES, source.size));
  if (!first || first.length < 4 || u32(first, 0) !== EBML) return null;
  const header = elementAt(first, 0);
  if (header.size === null) return null;
  let at = header.start + header.size!;
  const segmentHead = await source.at(at, Math.min(EBML_HEAD_BYTES, source.size - at));
  if (!segmentHead) return null;
  const segment = elementAt(segmentHead, 0);
  if (segment.id !== SEGMENT) return null;
  at += segment.start;
  const found = new Map<number, Uint8Array>();
  while (at < source.size && !(found.has(INFO) && found.has(TRACKS))) {
    const head = await source.at(at, Math.min(EBML_HEAD_BYTES, source.size - at));
    if (!head) return null;
    const element = elementAt(head, 0);
    if (element.id === CLUSTER || element.size === null) return null;
    if (element.id === INFO || element.id === TRACKS) {
      if (element.size > MAX_HEADER_BYTES) return null;
      const bytes = await source.at(at + element.start, element.size);
      if (!bytes) return null;
      found.set(element.id, bytes);
    }
    at += element.start + element.size;
  }
  const info = found.get(INFO);
  const tracks = found.get(TRACKS);
  return info && tracks ? { info, tracks } : null;
}

function measureSegment(info: Uint8Array, tracks: Uint8Array): MediaReading | null {
  const settings = elementsIn(info, 0, info.length);
  const scale = settings.find((e) => e.id === TIMESTAMP_SCALE);
  const duration = settings.find((e) => e.id === DURATION);
  // A file written live has no duration: the element may still find one.
  if (!duration) return null;
  const seconds = (float(info, duration) * (scale ? unsigned(info, scale) : 1_000_000)) / 1e9;
  const video = elementsIn(tracks, 0, tracks.length)
    .filter((e) => e.id === TRACK_ENTRY)
    .map((entry) => elementsIn(tracks, entry.start, entry.start + entry.size!))
    .filter((fields) =>
      fields.some((e) => e.id === TRACK_TYPE && unsigned(tracks, e) === VIDEO_TRACK),
    );
  if (video.length !== 1) return null;
  const picture = video[0]!.find((e) => e.id === VIDEO);
  if (!picture) return null;
  const fields = elementsIn(tracks, picture.start, picture.start + picture.size!);
  if (fields.some((e) => RESHAPING.has(e.id))) return null;
  const value = (id: number) => {
    const field = fields.find((e) => e.id === id);
    return field ? unsigned(tracks, field) : null;
  };
  const width = value(PIXEL_WIDTH);
  const height = value(PIXEL_HEIGHT);
  const shownWidth = value(DISPLAY_WIDTH) ?? width;
  const shownHeight = value(DISPLAY_HEIGHT) ?? height;
  if (!width || !height || shownWidth !== width || shownHeight !== height) return null;
  return { duration: seconds, width, height };
}

/**
 * A video's duration and size from its container, or null when the file's header is not one read
 * here for certain. Reads only the header's bytes, a window at a time.
 */
export async function readVideoHeader(read: ReadBytes, size: number): Promise<MediaReading | null> {
  const source = new ByteSource(read, size);
  try {
    const start = await source.at(0, Math.min(8, size));
    if (!start || start.length < 8) return null;
    if (u32(start, 0) === EBML) {
      const headers = await segmentHeaders(source);
      return headers ? measureSegment(headers.info, headers.tracks) : null;
    }
    const movie = await movieBox(source);
    return movie ? measureMovie(movie) : null;
  } catch (error) {
    if (error instanceof Unreadable) return null;
    throw error;
  }
}

/** Reads a file's bytes through slices of it. */
export function blobReader(file: Blob): ReadBytes {
  return async (start, end) => new Uint8Array(await file.slice(start, end).arrayBuffer());
}
