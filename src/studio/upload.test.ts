import { afterEach, describe, expect, it, vi } from "vitest";
import { NO_MEASUREMENTS, type Measurements } from "@halvex/shared/measurements";
import { ApiClient, type TokenStore } from "../api/client";
import { studioApi } from "../api/studio";
import {
  CommitUnanswered,
  putWithProgress,
  serverReason,
  uploadArtifact,
  type UploadProgress,
  type UploadSteps,
} from "./upload";

const MB = 1024 * 1024;

afterEach(() => {
  vi.restoreAllMocks();
});
const TICKET = { artifactId: "art 1", storageKey: "k", uploadUrl: "http://srv/uploads/x?sig=1" };

type Route = { status: number; body?: unknown };

function server(routes: { presign?: Route; commit?: Route } = {}) {
  const calls: Array<{ method: string; url: string; body: unknown }> = [];
  const tokens: TokenStore = {
    read: async () => "tok",
    write: async () => undefined,
    clear: async () => undefined,
  };
  const client = new ApiClient("http://srv", tokens, async (url, init = {}) => {
    const body = typeof init.body === "string" ? JSON.parse(init.body) : undefined;
    calls.push({ method: init.method ?? "GET", url, body });
    const route = url.endsWith("/commit")
      ? (routes.commit ?? { status: 200, body: { id: "art 1", status: "uploaded" } })
      : (routes.presign ?? { status: 200, body: TICKET });
    return new Response(JSON.stringify(route.body ?? {}), { status: route.status });
  });
  return { client, calls };
}

// A stand-in for the web view's request object: records what was sent and plays a script.
class FakeRequest {
  static script: (r: FakeRequest) => void = (r) => r.finish(200, "");
  method = "";
  url = "";
  headers: Record<string, string> = {};
  status = 0;
  responseText = "";
  body: unknown = null;
  upload: { onprogress: ((e: ProgressEvent) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
    FakeRequest.script(this);
  }
  progress(loaded: number, total: number, lengthComputable = true) {
    this.upload.onprogress?.({ loaded, total, lengthComputable } as ProgressEvent);
  }
  finish(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

// Only the name, type and size are read: the steps that would read bytes are stand-ins.
function fileOf(size: number, name = "master.mp4", type = "video/mp4"): File {
  return { name, type, size } as File;
}

const MEASURED: Measurements = { durationMs: 5000, width: 1920, height: 1080, pageCount: null };

function steps(over: Partial<UploadSteps> = {}): UploadSteps {
  return {
    measure: async () => MEASURED,
    hash: async (_file, onProgress) => {
      onProgress(0);
      return "ab".repeat(32);
    },
    put: async () => undefined,
    ...over,
  };
}

// A clock that moves 90 seconds between the start and the answer.
function clock() {
  let t = 1_000_000;
  return () => (t += 90_000);
}

function storage(script: (r: FakeRequest) => void): UploadSteps["put"] {
  return (url, file, onProgress) => {
    FakeRequest.script = script;
    return putWithProgress(url, file, onProgress, () => new FakeRequest() as never, clock());
  };
}

describe("uploadArtifact: where it fails and what it says", () => {
  const cases: Array<[string, Partial<UploadSteps>, { presign?: Route; commit?: Route }, string]> =
    [
      [
        "hash: the file cannot be read",
        { hash: async () => Promise.reject(new Error("The file could not be read")) },
        {},
        "The file could not be read",
      ],
      [
        "announce: the server's reason",
        {},
        {
          presign: {
            status: 400,
            body: {
              error: "Request body failed validation",
              details: [{ path: "sizeBytes", message: "Must be at least 1" }],
            },
          },
        },
        "Must be at least 1",
      ],
      [
        "announce: no reason",
        {},
        { presign: { status: 503, body: {} } },
        "Could not start the upload (503)",
      ],
      [
        "PUT: status with a JSON reason",
        {
          put: storage((r) => {
            r.progress(12 * MB, 48 * MB);
            r.finish(403, JSON.stringify({ error: "This upload address has expired." }));
          }),
        },
        {},
        "Storage rejected the upload (403): This upload address has expired. — after 1:30, with 12.0 MB of 48.0 MB (25%) sent.",
      ],
      [
        // WebKit's own retry after a cut connection: its count runs on past the file's size, and
        // the single-use address refuses the second sending.
        "PUT: the connection cut, the web view's own retry refused",
        {
          put: storage((r) => {
            for (const loaded of [16, 32, 48, 50, 64, 82]) r.progress(loaded * MB, 48 * MB);
            r.finish(403, JSON.stringify({ error: "This upload address was already used." }));
          }),
        },
        {},
        "The connection to storage was cut during the upload. The web view sent the file again by itself, and storage refused that second sending (403): This upload address was already used. — after 1:30. Nothing was stored: upload the file again and it will go through.",
      ],
      [
        "PUT: status with an HTML page",
        {
          put: storage((r) => {
            r.progress(12 * MB, 48 * MB);
            r.finish(502, "<html>Bad gateway</html>");
          }),
        },
        {},
        "Storage rejected the upload (502) — after 1:30, with 12.0 MB of 48.0 MB (25%) sent.",
      ],
      [
        "PUT: status after unmeasurable progress",
        {
          put: storage((r) => {
            r.progress(5, 0, false);
            r.finish(503, "");
          }),
        },
        {},
        "Storage rejected the upload (503) — after 1:30, with 0 B of 48.0 MB (0%) sent.",
      ],
      [
        "PUT: connection lost after unmeasurable progress",
        {
          put: storage((r) => {
            r.progress(5, 0, false);
            r.onerror?.();
          }),
        },
        {},
        "The upload could not reach storage: the connection was lost 1:30 into the transfer. Nothing was stored, so the file has to go up again.",
      ],
      // Storage cut each sending at half the file. The web view counts what it handed to the
      // network, which is not what storage received: WebKit sent it twice and counted on across
      // both, Chromium counted the whole file.
      [
        "PUT: connection cut twice, as WebKit counts it",
        {
          put: storage((r) => {
            for (const loaded of [16, 32, 48, 64, 86]) r.progress(loaded * MB, 48 * MB);
            r.onerror?.();
          }),
        },
        {},
        "The upload could not reach storage: the connection was lost 1:30 into the transfer. Nothing was stored, so the file has to go up again.",
      ],
      [
        "PUT: connection cut, as Chromium counts it",
        {
          put: storage((r) => {
            for (const loaded of [1, 48]) r.progress(loaded * MB, 48 * MB);
            r.onerror?.();
          }),
        },
        {},
        "The upload could not reach storage: the connection was lost 1:30 into the transfer. Nothing was stored, so the file has to go up again.",
      ],
      ["PUT: aborted", { put: storage((r) => r.onabort?.()) }, {}, "The upload was cancelled"],
      [
        "commit: stored bytes do not match",
        {},
        {
          commit: {
            status: 409,
            body: {
              error:
                "The stored file does not match the announced size and checksum, so it was not kept. Upload the file again.",
            },
          },
        },
        "The stored file does not match the announced size and checksum, so it was not kept. Upload the file again.",
      ],
      ["commit: no reason", {}, { commit: { status: 500 } }, "Could not confirm the upload (500)"],
    ];

  it.each(cases)("%s", async (_name, over, routes, sentence) => {
    const { client, calls } = server(routes);
    await expect(
      uploadArtifact(client, { itemId: "i", versionId: "v", file: fileOf(48 * MB) }, steps(over)),
    ).rejects.toThrow(sentence);
    // Nothing after the failing step runs: a failed PUT is never committed.
    const committed = calls.some((c) => c.url.endsWith("/commit"));
    expect(committed).toBe(_name.startsWith("commit"));
  });

  it("tells a commit whose answer was lost from one the server refused", async () => {
    const { client } = server();
    vi.spyOn(studioApi, "commitArtifact").mockRejectedValueOnce(new TypeError("Load failed"));
    const lost = uploadArtifact(client, { itemId: "i", versionId: "v", file: fileOf(10) }, steps());
    await expect(lost).rejects.toBeInstanceOf(CommitUnanswered);
    await expect(lost).rejects.toMatchObject({
      artifactId: "art 1",
      measurements: MEASURED,
      message: "The file reached storage, but the answer to confirming it was lost (Load failed).",
    });
  });

  it("announces, sends and commits in order with the measurements and the digest", async () => {
    const { client, calls } = server();
    const seen: UploadProgress[] = [];
    const put: string[] = [];
    const result = await uploadArtifact(
      client,
      {
        itemId: "i/1",
        versionId: "v",
        file: fileOf(10, "clip", ""),
        onProgress: (p) => seen.push(p),
      },
      steps({
        measure: async () => ({ ...NO_MEASUREMENTS }),
        hash: async (_f, on) => (on(0), on(4), on(10), "CD".repeat(32)),
        put: async (url) => void put.push(url),
      }),
    );
    expect(result).toEqual({ artifactId: "art 1", measurements: NO_MEASUREMENTS });
    expect(seen.map((p) => [p.phase, p.percent, p.loaded, p.total])).toEqual([
      ["reading", 0, 0, 10],
      ["reading", 0, 0, 10],
      ["reading", 40, 4, 10],
      ["reading", 100, 10, 10],
    ]);
    expect(put).toEqual([TICKET.uploadUrl]);
    expect(calls).toEqual([
      {
        method: "POST",
        url: "http://srv/api/artifacts/upload",
        body: {
          itemId: "i/1",
          versionId: "v",
          role: "source",
          filename: "clip",
          mime: "application/octet-stream",
          sizeBytes: 10,
          checksumSha256: "CD".repeat(32),
        },
      },
      {
        method: "POST",
        url: "http://srv/api/artifacts/art%201/commit",
        body: { durationMs: null, width: null, height: null, pageCount: null },
      },
    ]);
  });

  it("measures beside hashing and sending, and commits only once the measurements are in", async () => {
    const { client, calls } = server();
    const order: string[] = [];
    let measured!: (m: Measurements) => void;
    const upload = uploadArtifact(
      client,
      { itemId: "i", versionId: "v", file: fileOf(10) },
      steps({
        measure: () => (order.push("measure"), new Promise((resolve) => (measured = resolve))),
        hash: async (_f, on) => (order.push("hash"), on(10), "ab".repeat(32)),
        put: async () => void order.push("put"),
      }),
    );
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(order).toEqual(["measure", "hash", "put"]);
    expect(calls.some((c) => c.url.endsWith("/commit"))).toBe(false);
    measured(MEASURED);
    expect(await upload).toEqual({ artifactId: "art 1", measurements: MEASURED });
    expect(calls.at(-1)!.body).toEqual({
      durationMs: 5000,
      width: 1920,
      height: 1080,
      pageCount: null,
    });
  });

  it("reports 100 at once for an empty file", async () => {
    const seen: Array<number | null> = [];
    const { client } = server();
    await uploadArtifact(
      client,
      { itemId: "i", versionId: "v", file: fileOf(0), onProgress: (p) => seen.push(p.percent) },
      steps({ hash: async (_f, on) => (on(0), "ab".repeat(32)) }),
    );
    expect(seen).toEqual([0, 100]);
  });
});

describe("putWithProgress", () => {
  const lost = (words: string) =>
    `The upload could not reach storage: the connection was lost ${words} into the transfer. Nothing was stored, so the file has to go up again.`;
  const refusedResent = (words: string) =>
    `The connection to storage was cut during the upload. The web view sent the file again by itself, and storage refused that second sending (403) — after ${words}. Nothing was stored: upload the file again and it will go through.`;
  const refused = (words: string) =>
    `Storage rejected the upload (403) — after ${words}, with 1000 B of 1000 B (100%) sent.`;
  // Every failure of a PUT names how long it ran in the same words.
  const failures: Array<[string, (r: FakeRequest) => void, (words: string) => string]> = [
    ["a connection cut", (r) => r.onerror?.(), lost],
    [
      "a second sending refused",
      (r) => {
        for (const loaded of [1000, 1500]) r.progress(loaded, 1000);
        r.finish(403, "");
      },
      refusedResent,
    ],
    [
      "a refusal",
      (r) => {
        r.progress(1000, 1000);
        r.finish(403, "");
      },
      refused,
    ],
  ];
  const times: Array<[number, string]> = [
    [120, "less than a second"],
    [499, "less than a second"],
    [500, "0:01"],
    [90_000, "1:30"],
  ];
  it.each(
    failures.flatMap(([name, script, sentence]) =>
      times.map(([ms, words]) => ({ name, script, ms, sentence: sentence(words) })),
    ),
  )(
    "$name $ms ms in says how long it ran as every failure does",
    async ({ script, ms, sentence }) => {
      FakeRequest.script = script;
      let t = 0;
      const put = putWithProgress(
        "http://srv/u",
        fileOf(1000, "cut.mp4", "video/mp4"),
        undefined,
        () => new FakeRequest() as never,
        () => (t += ms) - ms,
      );
      await expect(put).rejects.toThrow(sentence);
    },
  );

  it("sends the file without a bearer, typed, and reports once per whole percent", async () => {
    let made: FakeRequest | null = null;
    FakeRequest.script = (r) => {
      made = r;
      for (const loaded of [0, 1, 2, 100, 101, 500, 1000]) r.progress(loaded, 1000);
      r.finish(200, "");
    };
    const seen: Array<[number | null, number]> = [];
    const file = fileOf(1000, "deck.bin", "");
    await putWithProgress(
      "http://srv/u",
      file,
      (p) => seen.push([p.percent, p.loaded]),
      () => {
        const r = new FakeRequest();
        return r as never;
      },
    );
    expect(seen).toEqual([
      [0, 0],
      [10, 100],
      [50, 500],
      [100, 1000],
    ]);
    const request = made as unknown as FakeRequest;
    expect([request.method, request.url, request.body]).toEqual(["PUT", "http://srv/u", file]);
    expect(request.headers).toEqual({ "content-type": "application/octet-stream" });
  });

  it("starts its count again when the web view sends the file a second time, never past the file", async () => {
    FakeRequest.script = (r) => {
      for (const loaded of [0, 500, 1000, 1250, 2000]) r.progress(loaded, 1000);
      r.finish(200, "");
    };
    const seen: Array<[number | null, number, number]> = [];
    await putWithProgress(
      "http://srv/u",
      fileOf(1000),
      (p) => seen.push([p.percent, p.loaded, p.total]),
      () => new FakeRequest() as never,
    );
    expect(seen).toEqual([
      [0, 0, 1000],
      [50, 500, 1000],
      [100, 1000, 1000],
      [25, 250, 1000],
      [100, 1000, 1000],
    ]);
  });

  it.each([
    ['{"error":"Expired"}', ": Expired"],
    ['{"error":""}', ""],
    ['{"error":3}', ""],
    ["[1]", ""],
    ["<Error><Code>AccessDenied</Code></Error>", ""],
    ["", ""],
  ])("serverReason of %j is %j", (text, reason) => {
    expect(serverReason({ responseText: text })).toBe(reason);
  });
});
