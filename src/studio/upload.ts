// The upload of one master: measured and hashed on this machine, announced, sent in one PUT straight
// to storage through a presigned address, then committed with the measurements. The digest sent at
// announcement is the only proof that what lands in storage is the file this machine read.
import { formatBytes, formatDurationMs } from "@halvex/shared/format";
import type { Measurements } from "@halvex/shared/measurements";
import { isRecord, messageOf } from "@halvex/shared/values";
import { ApiError, type ApiClient } from "../api/client";
import { studioApi } from "../api/studio";
import { measureFile } from "./measure";
import { sha256OfBlob } from "./sha256";

export type UploadPhase = "reading" | "sending";

export interface UploadProgress {
  phase: UploadPhase;
  /** Percentage of the file in either phase; null when unknown. */
  percent: number | null;
  loaded: number;
  total: number;
}

export type ProgressCallback = (progress: UploadProgress) => void;

export interface UploadInput {
  itemId: string;
  versionId: string;
  file: File;
  onProgress?: ProgressCallback;
}

export interface UploadResult {
  artifactId: string;
  measurements: Measurements;
}

/** The steps an upload calls, replaceable in tests. */
export interface UploadSteps {
  measure: (file: File) => Promise<Measurements>;
  hash: (file: File, onProgress: (hashed: number) => void) => Promise<string>;
  put: (url: string, file: File, onProgress?: ProgressCallback) => Promise<void>;
}

const DEFAULT_STEPS: UploadSteps = {
  measure: (file) => measureFile(file),
  hash: (file, onProgress) => sha256OfBlob(file, { onProgress }),
  put: (url, file, onProgress) => putWithProgress(url, file, onProgress),
};

function mimeOf(file: Blob): string {
  return file.type === "" ? "application/octet-stream" : file.type;
}

function percentOf(part: number, whole: number, empty: number): number {
  return whole > 0 ? Math.round((part / whole) * 100) : empty;
}

/**
 * The commit was sent and no answer came back (the connection failed): the server may have kept
 * the file or not, and only reading the item again tells which.
 */
export class CommitUnanswered extends Error {
  override readonly name = "CommitUnanswered";

  constructor(
    readonly artifactId: string,
    readonly measurements: Measurements,
    reason: string,
  ) {
    super(`The file reached storage, but the answer to confirming it was lost (${reason}).`);
  }
}

export async function uploadArtifact(
  client: ApiClient,
  input: UploadInput,
  steps: UploadSteps = DEFAULT_STEPS,
): Promise<UploadResult> {
  const { file, onProgress } = input;
  const total = file.size;
  onProgress?.({ phase: "reading", percent: 0, loaded: 0, total });
  // The probe reads the container's header, or asks a media element when the header does not say
  // it plainly, which in a web view starts a media pipeline that takes longer than hashing and
  // sending a small file: it runs beside them and only the commit waits for it. Measuring never
  // fails; the catch below only keeps a failing stand-in from going unheard while the hash runs
  // (the commit still meets its failure).
  const measuring = steps.measure(file);
  measuring.catch(() => undefined);
  const checksumSha256 = await steps.hash(file, (hashed) =>
    onProgress?.({
      phase: "reading",
      percent: percentOf(hashed, total, 100),
      loaded: hashed,
      total,
    }),
  );
  const ticket = await studioApi.presignUpload(client, {
    itemId: input.itemId,
    versionId: input.versionId,
    role: "source",
    filename: file.name,
    mime: mimeOf(file),
    sizeBytes: total,
    checksumSha256,
  });
  await steps.put(ticket.uploadUrl, file, onProgress);
  const measurements = await measuring;
  try {
    await studioApi.commitArtifact(client, ticket.artifactId, {
      durationMs: measurements.durationMs,
      width: measurements.width,
      height: measurements.height,
      pageCount: measurements.pageCount,
    });
  } catch (failure) {
    // A refusal is an answer; anything else may have been committed all the same.
    if (failure instanceof ApiError) throw failure;
    throw new CommitUnanswered(ticket.artifactId, measurements, messageOf(failure));
  }
  return { artifactId: ticket.artifactId, measurements };
}

/** ": {error}" when storage answered a JSON object with a non-empty `error` text, else "". */
export function serverReason(request: Pick<XMLHttpRequest, "responseText">): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(request.responseText);
  } catch {
    return "";
  }
  if (!isRecord(parsed)) return "";
  const error = parsed.error;
  return typeof error === "string" && error !== "" ? `: ${error}` : "";
}

function describeSent(sent: number, size: number): string {
  return `${formatBytes(sent)} of ${formatBytes(size)} (${percentOf(sent, size, 0)}%)`;
}

/**
 * How a PUT failed: storage refused it (after one sending, or after the web view's own second
 * sending of the file), or the connection was lost with no answer.
 */
export type PutFailure =
  { kind: "refused"; status: number; reason: string; resent: boolean } | { kind: "lost" };

/** How long a transfer ran: under half a second would read "0:00", as if none began. */
function elapsedWords(ms: number): string {
  return ms < 500 ? "less than a second" : formatDurationMs(ms);
}

/**
 * The sentence for a failed PUT. `sent` is the web view's count of bytes handed to the network,
 * which after a cut connection is not what storage received (the cut bytes are counted, and a
 * second sending counts on from the first), so a sentence about a cut names no amount.
 */
export function putFailureText(
  failure: PutFailure,
  sent: number,
  size: number,
  elapsedMs: number,
): string {
  const elapsed = elapsedWords(elapsedMs);
  if (failure.kind === "lost") {
    return `The upload could not reach storage: the connection was lost ${elapsed} into the transfer. Nothing was stored, so the file has to go up again.`;
  }
  const refusal = `(${failure.status})${failure.reason} — after ${elapsed}`;
  // A single-use address refuses the retry, so this refusal says nothing of a fresh upload.
  return failure.resent
    ? `The connection to storage was cut during the upload. The web view sent the file again by itself, and storage refused that second sending ${refusal}. Nothing was stored: upload the file again and it will go through.`
    : `Storage rejected the upload ${refusal}, with ${describeSent(sent, size)} sent.`;
}

/**
 * Where the progress bar stands in the current sending of the file. When a connection is cut, the
 * web view may send the whole body again by itself; WebKit then keeps counting on from where its
 * count stood, so the count runs past the file's size. Taking whole sizes off is right only when
 * the earlier sending went out whole, so this figure moves the bar and is never stated as sent.
 */
export function sentOfAttempt(loaded: number, size: number): { sent: number; resent: boolean } {
  if (size <= 0 || loaded <= size) return { sent: Math.max(loaded, 0), resent: false };
  const earlier = Math.ceil(loaded / size) - 1;
  return { sent: loaded - earlier * size, resent: true };
}

/**
 * One PUT of the file to a presigned address, with a report per whole percent. No bearer (the
 * address carries its own permission) and no client time-out: an hour is a legitimate time for a
 * large master on a slow line.
 */
export function putWithProgress(
  url: string,
  file: File,
  onProgress?: ProgressCallback,
  makeRequest: () => XMLHttpRequest = () => new XMLHttpRequest(),
  now: () => number = () => Date.now(),
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const request = makeRequest();
    request.open("PUT", url, true);
    request.setRequestHeader("content-type", mimeOf(file));
    const startedAt = now();
    let sent = 0;
    let lastLoaded = 0;
    // Whether the body went out more than once: the web view's own retry after a cut connection.
    let resent = false;
    let lastPercent = -1;
    request.upload.onprogress = (event) => {
      if (!event.lengthComputable) return;
      // A count that falls back is a sending that started again from nothing.
      if (event.loaded < lastLoaded) resent = true;
      lastLoaded = event.loaded;
      const attempt = sentOfAttempt(event.loaded, file.size);
      resent ||= attempt.resent;
      sent = attempt.sent;
      const percent = percentOf(sent, file.size, 0);
      if (percent === lastPercent) return;
      lastPercent = percent;
      onProgress?.({ phase: "sending", percent, loaded: sent, total: file.size });
    };
    const fail = (failure: PutFailure) =>
      reject(new Error(putFailureText(failure, sent, file.size, now() - startedAt)));
    request.onload = () => {
      if (request.status >= 200 && request.status <= 299) {
        resolve();
        return;
      }
      fail({ kind: "refused", status: request.status, reason: serverReason(request), resent });
    };
    request.onerror = () => fail({ kind: "lost" });
    request.onabort = () => reject(new Error("The upload was cancelled"));
    request.send(file);
  });
}
