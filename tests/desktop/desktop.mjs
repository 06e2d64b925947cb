// Desktop tests of the real program: windows, the page bridge, the asset server, global
// shortcuts, the Stage window and exit codes. Run by scripts/tests.d/desktop.sh inside Xvfb with a
// window manager, a private D-Bus session and an unlocked keyring.
import { spawn } from "node:child_process";
import {
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import {
  alive,
  descendants,
  readMaybe,
  run,
  sleep,
  waitFor,
  webProcessesOf,
} from "../lib/process.mjs";
import { check, defer, expect, fail, runSuite, same } from "../lib/runner.mjs";
import { Driver, programEnv, writeLauncher } from "../lib/webdriver.mjs";
import { buildScreenProbe, watchArea } from "../lib/screen-probe.mjs";
import { greyLevels, windowGeometry, windowsNamed, xprop } from "./x11.mjs";
import { STAGE_TITLE } from "../lib/version.mjs";

const BIN = process.env.HALVEX_PRESENTER_BIN;
const WORK = process.env.HALVEX_DESKTOP_WORK;
const PROBE = process.env.HALVEX_SANDBOX_PROBE;
const MAIN_TITLE = "Halvex Presenter";
const STAGE_LOADED = `${STAGE_TITLE} — app loaded`;

// Sends `text` on a new connection to the asset server and resolves to all it answers until it
// closes the connection (or 30 s pass).
function rawExchange(port, text) {
  return new Promise((resolve) => {
    let received = "";
    const socket = connect(port, "127.0.0.1", () => socket.write(text));
    socket.on("data", (d) => (received += d));
    socket.on("error", () => {});
    socket.on("close", () => resolve(received));
    setTimeout(() => socket.destroy(), 30_000);
  });
}

// A connection that sends nothing of itself, from `local` (address and port) if given; `received`
// is what the server answered, `closedAt` when it closed the connection.
function openSilent(port, local = {}) {
  return new Promise((resolve) => {
    const probe = { socket: null, openedAt: Date.now(), closedAt: null, received: "" };
    probe.socket = connect({ port, host: "127.0.0.1", ...local }, () => resolve(probe));
    probe.socket.on("data", (d) => (probe.received += d));
    probe.socket.on("error", () => {});
    probe.socket.on("close", () => (probe.closedAt ??= Date.now()));
  });
}

// Local processes that hold the asset server's connections for as long as they run: silent ones,
// and ones that send a request head one byte at a time; each connection the server drops is opened
// again at once. `ready` resolves once each has connected a first time; `stop` ends them all.
function holdConnections(port, { silent, slow }) {
  const sockets = new Set();
  let running = true;
  let waiting = silent + slow;
  let connected;
  const ready = new Promise((resolve) => (connected = resolve));
  // One holder: a connection, opened again each time it is dropped.
  const open = (onConnect, holder = { connected: false }) => {
    if (!running) return;
    const socket = connect(port, "127.0.0.1", () => {
      if (!holder.connected && --waiting === 0) connected();
      holder.connected = true;
      onConnect(socket);
    });
    sockets.add(socket);
    socket.on("error", () => {});
    socket.on("close", () => {
      sockets.delete(socket);
      setTimeout(() => open(onConnect, holder), 10);
    });
  };
  for (let i = 0; i < silent; i++) open(() => {});
  const head = `GET /x HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nX-Slow: ${"a".repeat(200)}\r\n\r\n`;
  for (let i = 0; i < slow; i++) {
    open((socket) => {
      let at = 0;
      const timer = setInterval(() => {
        if (socket.destroyed || at >= head.length) return clearInterval(timer);
        socket.write(head[at++]);
      }, 500);
      socket.on("close", () => clearInterval(timer));
    });
  }
  return {
    ready,
    stop() {
      running = false;
      for (const socket of sockets) socket.destroy();
    },
  };
}

function openDescriptors(pid) {
  return readdirSync(`/proc/${pid}/fd`).length;
}

// Starts the program once and answers its exit code and standard error (60 s at most).
async function startOnce(env) {
  const child = spawn(BIN, [], { env, stdio: ["ignore", "ignore", "pipe"] });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const code = await Promise.race([
    new Promise((resolve) => child.on("exit", (c) => resolve(c))),
    sleep(60_000).then(() => "timeout"),
  ]);
  if (code === "timeout") child.kill("SIGKILL");
  return { code, stderr };
}

// The Stage window's X id, whichever of its two titles it has.
async function stageWindows() {
  return [...(await windowsNamed(STAGE_TITLE)), ...(await windowsNamed(STAGE_LOADED))];
}

async function fatalStartup() {
  const dir = join(WORK, "fatal");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "not-a-directory"), "x");
  // Without HOME and XDG_DATA_HOME there is no per-user data directory.
  const noDataDir = programEnv(dir);
  delete noDataDir.HOME;
  delete noDataDir.XDG_DATA_HOME;
  const cases = [
    [
      "a data directory that cannot be made ends start-up with code 101",
      { ...programEnv(dir), XDG_DATA_HOME: join(dir, "not-a-directory") },
      "Failed to setup app: could not open the local presenter database: ",
    ],
    [
      "no local data directory ends start-up with code 101",
      noDataDir,
      "Failed to setup app: the OS must provide a local data directory\n",
    ],
  ];
  for (const [name, env, message] of cases) {
    await check(name, async () => {
      const { code, stderr } = await startOnce(env);
      same(code, 101, "exit code");
      expect(stderr.includes(message), `stderr: ${stderr}`);
    });
  }
}

// Inside a user namespace that may make no other, bubblewrap fails as it does on a machine
// without user namespaces: the program says so in a dialog and on standard error, starts no web
// process and ends with 101 once the dialog is closed.
async function sandboxRefused() {
  await check("where the sandbox cannot be made, start-up says why and ends with 101", async () => {
    const dir = join(WORK, "no-sandbox");
    mkdirSync(join(dir, "home"), { recursive: true });
    const jail = ["--bind", "/", "/", "--dev-bind", "/dev", "/dev", "--die-with-parent"];
    const noUserns = ["--unshare-user", "--disable-userns", "--uid", "0"];
    const child = spawn("bwrap", [...jail, ...noUserns, "--", BIN], {
      env: programEnv(dir),
      stdio: ["ignore", "ignore", "pipe"],
    });
    try {
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      const exited = new Promise((resolve) => child.on("exit", (c) => resolve(c)));
      const [id] = await waitFor(
        "a window",
        () => windowsNamed(MAIN_TITLE).then((w) => w.length > 0 && w),
        { timeout: 60_000 },
      );
      const type = await xprop(id, "_NET_WM_WINDOW_TYPE");
      expect(type.includes("_NET_WM_WINDOW_TYPE_DIALOG"), `the window is ${type}`);
      same(
        descendants(child.pid).filter((p) => p.name.startsWith("WebKit")),
        [],
        "WebKit processes",
      );
      await run("wmctrl", ["-i", "-c", id]);
      const code = await Promise.race([exited, sleep(30_000).then(() => "still running")]);
      same(code, 101, "exit code");
      const sentence =
        "Halvex Presenter cannot start because this computer does not let it create the sandbox that keeps its web pages away from your files (bubblewrap: bwrap: ";
      expect(stderr.startsWith(sentence), `stderr: ${stderr}`);
    } finally {
      // The program goes with it.
      child.kill("SIGKILL");
    }
  });
}

// Start-up edges the environment brings: the program starts, its pages in the sandbox, and says
// what it did about them on standard error.
async function startupEdges() {
  const cases = [
    [
      "with WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS set, the pages still run in the sandbox",
      "no-sandbox-variable",
      () => ({ WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: "1" }),
      () =>
        "Halvex Presenter ignores WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: its web pages always run in the sandbox.",
    ],
    [
      "where the accessibility bus's socket folder is gone, the program starts without it",
      "gone-a11y-bus",
      (dir) => ({ AT_SPI_BUS_ADDRESS: `unix:path=${join(dir, "gone", "bus_0")},guid=1` }),
      (dir) =>
        `The accessibility bus's socket ${join(dir, "gone", "bus_0")} is gone, so assistive technology cannot read the pages of Halvex Presenter`,
    ],
  ];
  for (const [name, folder, extra, sentence] of cases) {
    await check(name, async () => {
      const dir = join(WORK, folder);
      mkdirSync(join(dir, "home"), { recursive: true });
      const child = spawn(BIN, [], {
        env: { ...programEnv(dir), ...extra(dir) },
        stdio: ["ignore", "ignore", "pipe"],
      });
      let stderr = "";
      child.stderr.on("data", (chunk) => (stderr += chunk));
      let code = null;
      child.on("exit", (c, signal) => (code = c ?? signal));
      try {
        const page = await waitFor(
          "a sandboxed web process",
          async () => {
            if (code !== null) throw new Error(`the program ended with ${code}: ${stderr}`);
            for (const p of await webProcessesOf(child.pid)) {
              const status = readMaybe(`/proc/${p}/status`) ?? "";
              if (/^Seccomp:\s*2$/m.test(status)) return p;
            }
            return null;
          },
          { timeout: 30_000 },
        );
        for (const n of ["mnt", "pid", "net"]) {
          expect(
            readlinkSync(`/proc/${page}/ns/${n}`) !== readlinkSync(`/proc/${child.pid}/ns/${n}`),
            `web process ${page} shares the program's ${n} namespace`,
          );
        }
        expect(stderr.includes(sentence(dir)), `stderr: ${stderr}`);
        same(code, null, "the program still running");
      } finally {
        child.kill("SIGKILL");
      }
    });
  }
}

// The lock and the pipe beside it are never followed through a symbolic link: the program stops
// with a sentence and nothing appears or changes where the link points.
async function linkedInstanceFiles() {
  const cases = [
    ["a linked lock", "instance.lock", false, null],
    ["a linked pipe, while another copy holds the lock", "instance.pipe", true, "kept"],
  ];
  let n = 0;
  for (const [name, linked, lockHeld, content] of cases) {
    await check(`${name}: refused with a sentence, nothing written where it points`, async () => {
      const dir = join(WORK, `linked-${++n}`);
      const data = join(dir, "data", "com.halvexstudios.presenter");
      mkdirSync(data, { recursive: true });
      mkdirSync(join(dir, "home"), { recursive: true });
      const target = join(dir, "target");
      if (content !== null) writeFileSync(target, content);
      symlinkSync(target, join(data, linked));
      let holder = null;
      if (lockHeld) {
        writeFileSync(join(data, "instance.lock"), "");
        holder = spawn("flock", ["-n", join(data, "instance.lock"), "sleep", "60"], {
          stdio: "ignore",
        });
        defer(() => holder.kill("SIGKILL"));
        await waitFor(
          "the lock held",
          async () => (await run("flock", ["-n", join(data, "instance.lock"), "true"])).code !== 0,
        );
      }
      const { code, stderr } = await startOnce(programEnv(dir));
      holder?.kill("SIGKILL");
      same(code, 101, "exit code");
      const sentence = `${join(data, linked)} is a symbolic link, so Halvex Presenter does not use it: remove it and start the program again`;
      expect(stderr.includes(sentence), `stderr: ${stderr}`);
      same(readMaybe(target), content, "the link's target");
    });
  }
}

async function mainSession() {
  const dir = join(WORK, "main");
  const scope = join(dir, "data", "com.halvexstudios.presenter");
  mkdirSync(join(scope, "blobs"), { recursive: true });
  mkdirSync(join(dir, "home"), { recursive: true });
  const bytes = Buffer.alloc(1024, 0).map((_, i) => i % 256);
  writeFileSync(join(scope, "blobs", "clip a.bin"), bytes);
  writeFileSync(join(dir, "outside.txt"), "outside the scope");
  symlinkSync(join(dir, "outside.txt"), join(scope, "blobs", "link.bin"));
  // Stored artifacts end in ".bin" whatever they hold.
  const video = join(scope, "blobs", "clip-video.bin");
  const media = await run(
    "ffmpeg",
    [
      "-loglevel",
      "error",
      "-f",
      "lavfi",
      "-i",
      "testsrc=duration=1:size=160x90:rate=10",
      "-c:v",
      "libvpx",
      "-f",
      "webm",
      video,
    ],
    { timeout: 30000 },
  );

  const driver = await Driver.start(programEnv(dir));
  let pid = null;
  defer(async () => {
    await driver.stop();
    if (pid && alive(pid)) process.kill(pid, "SIGKILL");
  });
  try {
    await driver.newSession(writeLauncher(dir, BIN, { record: true }), ["--automation"]);
    pid = Number(readMaybe(join(dir, "pid")));
    await driver.exec(`
      for (let i = 0; i < 600 && !document.getElementById("root")?.childElementCount; i++)
        await new Promise((r) => setTimeout(r, 100));`);

    await check("main window: title, 1400×900, minimum 1100×720", async () => {
      const [id] = await waitFor("the main window", () =>
        windowsNamed(MAIN_TITLE).then((w) => w.length === 1 && w),
      );
      same(await windowGeometry(id), { width: 1400, height: 900 }, "inner size");
      const hints = await xprop(id, "WM_NORMAL_HINTS");
      expect(hints.includes("minimum size: 1100 by 720"), hints);
      await run("xdotool", ["windowsize", id, "600", "400"]);
      await sleep(500);
      const shrunk = await windowGeometry(id);
      expect(shrunk.width >= 1100 && shrunk.height >= 720, `shrunk to ${JSON.stringify(shrunk)}`);
      await run("xdotool", ["windowsize", id, "1400", "900"]);
    });

    await check("a second copy brings the first one's window forward and ends", async () => {
      const [id] = await windowsNamed(MAIN_TITLE);
      await run("xdotool", ["windowminimize", id]);
      await waitFor(
        "the minimised window",
        async () => (await windowsNamed(MAIN_TITLE)).length === 0,
      );
      const second = spawn(BIN, [], { env: programEnv(dir), stdio: ["ignore", "ignore", "pipe"] });
      let stderr = "";
      second.stderr.on("data", (chunk) => (stderr += chunk));
      const code = await Promise.race([
        new Promise((resolve) => second.on("exit", (c) => resolve(c))),
        sleep(60_000).then(() => "still running"),
      ]);
      if (code === "still running") second.kill("SIGKILL");
      same(code, 0, "the second copy's exit code");
      expect(stderr.includes("Halvex Presenter is already running"), `stderr: ${stderr}`);
      same(
        await waitFor("the window forward again", () =>
          windowsNamed(MAIN_TITLE).then((w) => w.length > 0 && w),
        ),
        [id],
        "visible main windows",
      );
      const active = await run("xprop", ["-root", "_NET_ACTIVE_WINDOW"]);
      same(Number(/0x[0-9a-f]+/.exec(active.stdout)?.[0]), Number(id), "the active window");
    });

    await check(
      "page: own origin, front end mounted, bridge present, host handler hidden",
      async () => {
        const page = await driver.exec(`return {
        origin: location.origin, rendered: document.getElementById("root").childElementCount > 0,
        bridge: typeof window.__HALVEX_IPC__?.invoke, stage: window.__HALVEX_STAGE__ === true,
        handler: typeof window.webkit?.messageHandlers?.halvex };`);
        same(
          page,
          {
            origin: "halvex://localhost",
            rendered: true,
            bridge: "function",
            stage: false,
            handler: "undefined",
          },
          "page",
        );
      },
    );

    await check(
      "the page's web process runs in the engine's sandbox and keeps nothing of root's power: namespaces, seccomp, no capability, not root; from inside, no way out to the machine's or the user's files",
      async () => {
        const pages = await webProcessesOf(pid);
        expect(pages.length > 0, "no web process");
        // On X11 WebKit keeps the program's IPC namespace (the X server's shared memory); run by
        // root, bubblewrap makes no user namespace.
        const kinds = ["mnt", "pid", "net", "uts", "user"];
        const namespaces = (p) =>
          Object.fromEntries(kinds.map((n) => [n, readlinkSync(`/proc/${p}/ns/${n}`)]));
        const own = namespaces(pid);
        const home = join(dir, "home", "notes.txt");
        writeFileSync(home, "the representative's own notes");
        const files = [home, join(scope, "presenter.db")];
        for (const page of pages) {
          const theirs = namespaces(page);
          const shared = Object.keys(own).filter((n) => theirs[n] === own[n]);
          same(
            shared,
            process.getuid() === 0 ? ["user"] : [],
            `namespaces web process ${page} shares with the program`,
          );
          const status = readFileSync(`/proc/${page}/status`, "utf8");
          const field = (name) => new RegExp(`^${name}:\\s*(.*)$`, "m").exec(status)?.[1].trim();
          same(field("Seccomp"), "2", `seccomp mode of ${page}`);
          same(field("NoNewPrivs"), "1", `no new privileges for ${page}`);
          // User ids as the machine sees them.
          expect(
            field("Uid")
              .split(/\s+/)
              .every((id) => id !== "0"),
            `web process ${page} runs as root: Uid ${field("Uid")}`,
          );
          // No capability it could use in the program's user namespace: none at all where it
          // shares it, and none in the one of its own either.
          const caps = [
            "CapEff",
            "CapPrm",
            "CapAmb",
            ...(shared.includes("user") ? ["CapBnd"] : []),
          ];
          for (const set of caps) same(field(set), "0000000000000000", `${set} of ${page}`);
          // Paths as the web process resolves them, in its own mount namespace.
          for (const file of files) {
            expect(existsSync(file), `${file} is there for the program`);
            expect(!existsSync(`/proc/${page}/root${file}`), `web process ${page} sees ${file}`);
          }
          // What code that took over the process could reach, with its own ids and capabilities
          // inside its namespaces.
          const probe = await run(PROBE, [page, ...files]);
          same(probe.code, 0, `the probe in ${page}: ${probe.stderr}`);
          const outcomes = Object.fromEntries(
            probe.stdout
              .trim()
              .split("\n")
              .map((line) => line.split("\t")),
          );
          same(
            Object.keys(outcomes).length,
            3 + files.length,
            `tries made in ${page}: ${probe.stdout}`,
          );
          const opened = Object.keys(outcomes).filter((t) => outcomes[t] === "opened");
          same(opened, [], `what web process ${page} could open (${probe.stdout.trim()})`);
        }
      },
    );

    await check(
      "the page is drawn dark in the design's typeface: no light GTK controls in it",
      async () => {
        // A select of the page's own, as the studio and the filter panel show.
        const looks = await driver.exec(`
          await document.fonts.ready;
          const box = document.body.appendChild(document.createElement("div"));
          box.innerHTML = "<select><option>One</option></select><button>Go</button>";
          const [select, button] = box.children;
          const s = getComputedStyle(select);
          const out = {
            dark: matchMedia("(prefers-color-scheme: dark)").matches,
            select: [s.appearance, s.backgroundColor, s.color],
            font: getComputedStyle(button).fontFamily.split(",")[0].replaceAll('"', ""),
          };
          box.remove();
          return out;`);
        same(
          looks,
          {
            dark: true,
            select: ["none", "rgb(4, 14, 28)", "rgb(229, 239, 255)"],
            font: "Manrope",
          },
          "looks",
        );
      },
    );

    await check("every host command answers from the page; failures are plain text", async () => {
      const blob = join(scope, "blobs", "missing.bin");
      const cases = [
        ["state_read", {}, { ok: true, value: null }],
        ["state_write", { json: '{"version":1}' }, { ok: true, value: null }],
        ["state_read", {}, { ok: true, value: '{"version":1}' }],
        [
          "state_write",
          {},
          {
            ok: false,
            error:
              "invalid args `json` for command `state_write`: command state_write missing required key json",
            type: "string",
          },
        ],
        [
          "sha256_hex",
          { payload: { data: [97, 98, 99] } },
          { ok: true, value: "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        ],
        ["blob_list", {}, { ok: true, value: [] }],
        ["blob_delete_item", { itemId: "nothing" }, null],
        ["blob_delete", { handle: blob }, null],
        ["secret_set", { key: "token.accessToken", value: "s3cret" }, { ok: true, value: null }],
        ["secret_get", { key: "token.accessToken" }, { ok: true, value: "s3cret" }],
        ["secret_delete", { key: "token.accessToken" }, { ok: true, value: null }],
        ["secret_get", { key: "token.accessToken" }, { ok: true, value: null }],
        ["cancel_download", { key: "item:version" }, { ok: true, value: null }],
        [
          "download_artifact",
          {
            request: {
              key: "i:v",
              itemId: "i",
              versionId: "v",
              artifactId: "a",
              url: "http://127.0.0.1:9/none",
              thumbnailUrl: null,
              totalBytes: 10,
              checksumSha256: "00",
              mime: "video/webm",
              filename: "a.webm",
            },
          },
          null,
        ],
        [
          "stage_set_fullscreen",
          { fullscreen: true },
          { ok: false, error: "the stage window is not open", type: "string" },
        ],
        ["stage_mounted", {}, { ok: true, value: null }],
        [
          "window_report",
          {},
          {
            ok: true,
            value: [
              {
                label: "main",
                url: "halvex://localhost/index.html",
                visible: true,
                title: MAIN_TITLE,
                mounted: false,
              },
            ],
          },
        ],
      ];
      for (const [command, args, expected] of cases) {
        const answer = await driver.invoke(command, args);
        if (expected) same(answer, expected, command);
        else expect(answer.ok || answer.type === "string", `${command}: ${JSON.stringify(answer)}`);
      }
    });

    await check("unknown names and framework commands outside the table are refused", async () => {
      for (const name of [
        "no_such_command",
        "State_Read",
        "plugin:global-shortcut|register_all",
        "plugin:window|close",
      ]) {
        same(
          await driver.invoke(name, {}),
          { ok: false, error: `Command ${name} not found`, type: "string" },
          name,
        );
      }
      // The framework's own commands word their argument errors as the host commands do.
      const refusals = [
        [
          "plugin:event|emit",
          {},
          "invalid args `event` for command `emit`: command emit missing required key event",
        ],
        [
          "plugin:global-shortcut|register",
          { shortcuts: "ctrl+b" },
          'invalid args `shortcuts` for command `register`: invalid type: string "ctrl+b", expected a sequence',
        ],
        [
          "plugin:global-shortcut|is_registered",
          { shortcut: 5 },
          "invalid args `shortcut` for command `is_registered`: invalid type: integer `5`, expected a string",
        ],
      ];
      for (const [name, args, error] of refusals) {
        same(await driver.invoke(name, args), { ok: false, error, type: "string" }, name);
      }
    });

    await check("an emitted event reaches the sender with a hostile payload intact", async () => {
      const payload = {
        title: '"); alert(1); //</script>\u2028\u2029 ${x} `' + "\\",
        n: [1, null, true],
      };
      const got = await driver.exec(
        `
        const ipc = window.__HALVEX_IPC__;
        const received = new Promise((resolve) => ipc.listen("probe-event", resolve));
        await ipc.emit("probe-event", arg);
        return await Promise.race([received, new Promise((r) => setTimeout(() => r("none"), 30000))]);`,
        payload,
      );
      same(got, payload, "payload");
    });

    await check(
      "assets: byte ranges, CORS for the program only, scope, token and Host checks",
      async () => {
        const out = await driver.exec(
          `
        const ipc = window.__HALVEX_IPC__;
        const url = ipc.assetUrl(arg.file);
        const whole = await fetch(url);
        const body = new Uint8Array(await whole.arrayBuffer());
        const part = await fetch(url, { headers: { Range: "bytes=10-19" } });
        const partBody = Array.from(new Uint8Array(await part.arrayBuffer()));
        const beyond = await fetch(url, { headers: { Range: "bytes=5000-" } });
        const link = await fetch(ipc.assetUrl(arg.link));
        const outside = await fetch(ipc.assetUrl(arg.outside));
        const missing = await fetch(ipc.assetUrl(arg.missing));
        const badToken = await fetch(url.replace(/\\/[0-9a-f]{48}\\//, "/" + "0".repeat(48) + "/"));
        return { url, whole: [whole.status, body.length, body[255], body[256]],
          part: [part.status, part.headers.get("content-range"), partBody[0], partBody.length],
          beyond: [beyond.status, beyond.headers.get("content-range")],
          refused: [link.status, outside.status, missing.status, badToken.status] };`,
          {
            file: join(scope, "blobs", "clip a.bin"),
            link: join(scope, "blobs", "link.bin"),
            outside: join(dir, "outside.txt"),
            missing: join(scope, "blobs", "missing.bin"),
          },
        );
        expect(/^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{48}\/%2F/.test(out.url), out.url);
        same(out.whole, [200, 1024, 255, 0], "whole file");
        same(out.part, [206, "bytes 10-19/1024", 10, 10], "range");
        same(out.beyond, [416, "bytes */1024"], "range past the end");
        same(out.refused, [403, 403, 404, 404], "link, outside, missing, token");

        const port = new URL(out.url).port;
        const curl = (...extra) =>
          run("curl", [
            "-s",
            "-o",
            "/dev/null",
            "-D",
            "-",
            "-w",
            "%{http_code}",
            ...extra,
            out.url,
          ]);
        const plain = await curl();
        expect(
          plain.stdout.endsWith("200") && !/access-control-allow-origin/i.test(plain.stdout),
          plain.stdout,
        );
        const rebinding = await curl("-H", `Host: localhost:${port}`);
        expect(rebinding.stdout.endsWith("403"), `wrong Host: ${rebinding.stdout}`);
        const foreign = await curl("-H", "Origin: https://evil.example");
        // libsoup turns a decoded ".." segment away itself (400); the scope check would answer 403.
        const traversalUrl =
          out.url.replace(/\/[^/]*$/, "/") +
          encodeURIComponent(`${scope}/blobs/../../../outside.txt`);
        const traversal = await run("curl", [
          "-s",
          "-o",
          "/dev/null",
          "-w",
          "%{http_code}",
          traversalUrl,
        ]);
        expect(["400", "403"].includes(traversal.stdout), `traversal: ${traversal.stdout}`);
        expect(foreign.stdout.endsWith("403"), `foreign origin: ${foreign.stdout}`);

        // Raw requests: what a browser never sends, but any local process can.
        const path = new URL(out.url).pathname;
        const host = `Host: 127.0.0.1:${port}`;
        const answer = await rawExchange(port, `GET ${path} HTTP/1.1\r\n${host}\r\n\r\n`);
        expect(answer.startsWith("HTTP/1.1 200"), answer.slice(0, 200));
        expect(/\r\nX-Content-Type-Options: nosniff\r\n/i.test(answer), answer.slice(0, 400));
        const twoHosts = await rawExchange(
          port,
          `GET ${path} HTTP/1.1\r\n${host}\r\n${host}\r\n\r\n`,
        );
        expect(twoHosts.startsWith("HTTP/1.1 400"), `two Host headers: ${twoHosts.slice(0, 80)}`);
        const absolute = await rawExchange(
          port,
          `GET http://127.0.0.1:${port}${path} HTTP/1.1\r\n${host}\r\n\r\n`,
        );
        expect(absolute.startsWith("HTTP/1.1 400"), `absolute form: ${absolute.slice(0, 80)}`);

        // Connections that say nothing: beyond the cap the longest-waiting ones make room.
        const silent = await Promise.all(Array.from({ length: 40 }, () => openSilent(port)));
        const closed = () => silent.filter((c) => c.closedAt !== null).length;
        await waitFor("connections beyond the cap closed", () => closed() >= 8, {
          timeout: 20_000,
        }).catch(() => {});
        await sleep(500);
        // Eight at least: any connection the page still holds counts towards the cap as well.
        const over = closed();
        expect(over >= 8 && over < 40, `closed to make room beyond the cap of 32: ${over}`);
        silent.forEach((c) => c.socket.destroy());
        await sleep(200);
        const after = await rawExchange(port, `GET ${path} HTTP/1.1\r\n${host}\r\n\r\n`);
        expect(after.startsWith("HTTP/1.1 200"), `after the silent ones: ${after.slice(0, 80)}`);
      },
    );

    if (media.code === 0) {
      await check("a video plays from the asset server", async () => {
        const out = await driver.exec(
          `
          const video = document.createElement("video");
          video.muted = true;
          video.src = window.__HALVEX_IPC__.assetUrl(arg);
          document.body.appendChild(video);
          const result = await new Promise((resolve) => {
            video.addEventListener("loadedmetadata", () => resolve({ duration: video.duration }));
            video.addEventListener("error", () => resolve({ error: video.error?.code }));
            // The first video of a session starts the media framework, which in a fresh home
            // folder builds its registry: seconds on a loaded machine.
            setTimeout(() => resolve({ timeout: video.readyState }), 30000);
          });
          video.remove();
          return result;`,
          video,
        );
        expect(out.duration > 0.5, JSON.stringify(out));
      });
    }

    await check(
      "the page's own assets load while other local processes hold the asset server's connections",
      async () => {
        const url = await driver.exec(
          "return window.__HALVEX_IPC__.assetUrl(arg);",
          join(scope, "blobs", "clip a.bin"),
        );
        const port = Number(new URL(url).port);
        const before = openDescriptors(pid);
        const holders = holdConnections(port, { silent: 64, slow: 4 });
        defer(() => holders.stop());
        try {
          await holders.ready;
          // Every slot is held from here: a request that waited for a slot would wait for a held
          // connection's 5 s deadline, while one that makes room is answered in far less, however
          // busy the machine.
          for (let i = 0; i < 5; i++) {
            const got = await driver.exec(
              `
              const started = performance.now();
              const answer = await Promise.race([
                fetch(arg).then(async (r) => [r.status, (await r.arrayBuffer()).byteLength],
                                (e) => ["failed", String(e)]),
                new Promise((r) => setTimeout(() => r(["timeout"]), 30000)),
              ]);
              return { answer, ms: performance.now() - started };`,
              url,
            );
            same(got.answer, [200, 1024], `request ${i + 1}`);
            expect(got.ms < 4000, `request ${i + 1} took ${Math.round(got.ms)} ms`);
            await sleep(300);
          }
          const during = openDescriptors(pid);
          expect(during <= before + 40, `descriptors: ${before} before, ${during} during`);
        } finally {
          holders.stop();
        }

        // A request line and then an orderly close, whole or cut short: the server closes at once,
        // not at the 5 s request deadline.
        for (const sent of ["GET /x HTTP/1.1\r\n", "GET /x HTT"]) {
          const closedIn = await new Promise((resolve) => {
            const socket = connect(port, "127.0.0.1", () => socket.end(sent));
            const started = Date.now();
            socket.on("error", () => {});
            socket.on("close", () => resolve(Date.now() - started));
            socket.resume();
            setTimeout(() => socket.destroy(), 10_000);
          });
          expect(
            closedIn < 4000,
            `${JSON.stringify(sent)} then a close: closed after ${closedIn} ms`,
          );
        }
      },
    );

    await check(
      "embedded files: types, 404, and a policy that names the asset server and refuses others",
      async () => {
        const out = await driver.exec(`
        const csp = (await fetch("/index.html")).headers.get("content-security-policy");
        const violation = new Promise((r) => document.addEventListener("securitypolicyviolation", (e) => r(e.violatedDirective), { once: true }));
        let refused = false;
        try { await fetch("http://127.0.0.2:9/x"); } catch { refused = true; }
        const script = document.querySelector("script[type=module]").getAttribute("src");
        const types = [(await fetch(script)).headers.get("content-type"), (await fetch("/")).headers.get("content-type")];
        const missing = (await fetch("/no-such-file.js")).status;
        return { types, missing, csp, refused, directive: await Promise.race([violation, new Promise((r) => setTimeout(() => r(null), 30000))]),
                 asset: new URL(window.__HALVEX_IPC__.assetUrl("/x")).origin };`);
        expect(
          out.csp.startsWith("default-src 'self'; img-src 'self' asset: " + out.asset),
          out.csp,
        );
        expect(
          out.csp.includes(`connect-src 'self' ipc: halvex://localhost asset: ${out.asset} `),
          out.csp,
        );
        expect(out.refused && out.directive === "connect-src", JSON.stringify(out));
        same(
          out.types,
          ["text/javascript; charset=utf-8", "text/html; charset=utf-8"],
          "content types",
        );
        same(out.missing, 404, "unknown path");
      },
    );

    await check(
      "global shortcut: registered from the page, pressed with xdotool, refused twice",
      async () => {
        // The page's own store holds the presenting shortcuts; release them for this check.
        await waitFor("the store's shortcuts", async () => {
          const held = await driver.invoke("plugin:global-shortcut|is_registered", {
            shortcut: "CommandOrControl+Left",
          });
          return held.ok && held.value === true;
        });
        await driver.invoke("plugin:global-shortcut|unregister_all", {});
        await driver.exec(`
        window.__presses = [];
        await window.__HALVEX_IPC__.listen("global-shortcut", (p) => window.__presses.push(p));`);
        same(
          await driver.invoke("plugin:global-shortcut|register", {
            shortcuts: ["CommandOrControl+B"],
          }),
          { ok: true, value: null },
          "register",
        );
        const again = await driver.invoke("plugin:global-shortcut|register", {
          shortcuts: ["ctrl+b"],
        });
        expect(
          !again.ok && again.type === "string",
          `second registration: ${JSON.stringify(again)}`,
        );
        same(
          await driver.invoke("plugin:global-shortcut|is_registered", {
            shortcut: "CommandOrControl+B",
          }),
          { ok: true, value: true },
          "is_registered",
        );
        await run("xdotool", ["key", "ctrl+b"]);
        const presses = await waitFor("a press", () =>
          driver.exec("return window.__presses.length ? window.__presses : null;"),
        );
        same(presses, [{ shortcut: "CommandOrControl+B", state: "Pressed" }], "presses");
        same(
          await driver.invoke("plugin:global-shortcut|unregister_all", {}),
          { ok: true, value: null },
          "unregister_all",
        );
        same(
          await driver.invoke("plugin:global-shortcut|is_registered", {
            shortcut: "CommandOrControl+B",
          }),
          { ok: true, value: false },
          "after unregister_all",
        );
      },
    );

    await check("a reloaded page's shortcuts are released for the page that follows", async () => {
      same(
        await driver.invoke("plugin:global-shortcut|register", {
          shortcuts: ["CommandOrControl+B"],
        }),
        { ok: true, value: null },
        "register",
      );
      await driver.exec(`window.__old = true; setTimeout(() => location.reload(), 50);`);
      await waitFor("the reloaded page", () =>
        driver
          .exec("return !window.__old && typeof window.__HALVEX_IPC__?.invoke === 'function';")
          .catch(() => false),
      );
      await driver.exec(`
        window.__presses = [];
        await window.__HALVEX_IPC__.listen("global-shortcut", (p) => window.__presses.push(p));`);
      // The reloaded page's store registers the presenting shortcuts again, Ctrl+B among them.
      await waitFor("the reloaded store's shortcuts", async () => {
        const held = await driver.invoke("plugin:global-shortcut|is_registered", {
          shortcut: "CommandOrControl+B",
        });
        return held.ok && held.value === true;
      });
      await run("xdotool", ["key", "ctrl+b"]);
      same(
        await waitFor("a press", () =>
          driver.exec("return window.__presses.length ? window.__presses : null;"),
        ),
        [{ shortcut: "CommandOrControl+B", state: "Pressed" }],
        "presses",
      );
      await driver.invoke("plugin:global-shortcut|unregister_all", {});
    });

    await check(
      "Stage window: title, full screen, mounted flag, report, raise, close",
      async () => {
        await driver.exec(`
        window.__stageRequests = 0;
        await window.__HALVEX_IPC__.listen("stage-request", () => window.__stageRequests++);`);
        same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "open");
        const [stage] = await waitFor("the Stage window", async () => {
          const w = [...(await windowsNamed(STAGE_TITLE)), ...(await windowsNamed(STAGE_LOADED))];
          return w.length === 1 && w;
        });
        await waitFor("full screen", async () =>
          (await xprop(stage, "_NET_WM_STATE")).includes("_NET_WM_STATE_FULLSCREEN"),
        );
        expect(
          (await xprop(stage, "WM_NORMAL_HINTS")).includes("minimum size: 640 by 360"),
          "stage minimum size",
        );
        // The Stage page saw its flag and asked the main window for the state.
        await waitFor(
          "stage-request from the Stage page",
          () => driver.exec("return window.__stageRequests > 0;"),
          { timeout: 15000 },
        );

        same(await driver.invoke("stage_mounted", {}), { ok: true, value: null }, "mounted");
        await waitFor(
          "the loaded title",
          async () => (await windowsNamed(STAGE_LOADED)).length === 1,
        );
        const report = await driver.invoke("window_report", {});
        same(
          report.value.map((r) => [r.label, r.mounted, r.title]),
          [
            ["main", false, MAIN_TITLE],
            ["stage", true, STAGE_LOADED],
          ],
          "report",
        );

        same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "raise");
        same((await windowsNamed(STAGE_LOADED)).length, 1, "one Stage window after raising");
        same(
          await driver.invoke("stage_set_fullscreen", { fullscreen: false }),
          { ok: true, value: false },
          "leave full screen",
        );
        await waitFor(
          "windowed",
          async () => !(await xprop(stage, "_NET_WM_STATE")).includes("FULLSCREEN"),
        );

        same(
          await driver.invoke("close_stage_window", {}),
          { ok: true, value: { existed: true, labels: ["main"] } },
          "close",
        );
        same(
          await driver.invoke("close_stage_window", {}),
          { ok: true, value: { existed: false, labels: ["main"] } },
          "close again",
        );
        await waitFor(
          "the Stage window gone",
          async () => (await windowsNamed(STAGE_LOADED)).length === 0,
        );
      },
    );

    await check(
      "the window manager closing the Stage window is reported to the pages; open, close, reopen and close",
      async () => {
        await driver.exec(`
          window.__stageLost = [];
          await window.__HALVEX_IPC__.listen("stage-lost", (p) => window.__stageLost.push(p));`);
        same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "open");
        const [stage] = await waitFor("the Stage window", () =>
          stageWindows().then((w) => w.length === 1 && w),
        );
        await run("wmctrl", ["-i", "-c", stage]);
        same(
          await waitFor("the loss reported", () =>
            driver.exec("return window.__stageLost.length ? window.__stageLost : null;"),
          ),
          [{ cause: "closed" }],
          "stage-lost",
        );
        same(
          await driver.invoke("close_stage_window", {}),
          { ok: true, value: { existed: false, labels: ["main"] } },
          "close after the window manager's close",
        );
        for (const round of [1, 2]) {
          same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "reopen");
          await waitFor(`Stage window ${round}`, () => stageWindows().then((w) => w.length === 1));
          same(
            await driver.invoke("close_stage_window", {}),
            { ok: true, value: { existed: true, labels: ["main"] } },
            `close ${round}`,
          );
          const report = await driver.invoke("window_report", {});
          same(
            report.value.map((w) => w.label),
            ["main"],
            `windows right after close ${round}`,
          );
          await waitFor("no Stage window", () => stageWindows().then((w) => w.length === 0));
        }
        same(await driver.exec("return window.__stageLost.length;"), 1, "losses reported");
      },
    );

    await check(
      "frames of other origins invoke nothing; navigation and new windows are refused",
      async () => {
        await driver.exec(`
          window.__replies = [];
          window.__frameMessages = [];
          window.addEventListener("message", (e) => {
            if (e.data?.halvexBridge === "reply" && e.data.id >= 900000) window.__replies.push(e.data);
            if (e.data?.halvexBridge === "request" && e.data.id >= 900000) window.__frameMessages.push(e.origin);
          });
          const frame = document.createElement("iframe");
          frame.setAttribute("sandbox", "allow-scripts");
          frame.srcdoc = "<p>another origin</p>";
          const loaded = new Promise((r) => frame.addEventListener("load", r, { once: true }));
          document.body.appendChild(frame);
          await loaded;`);
        await driver.call("POST", `/session/${driver.session}/frame`, { id: 0 });
        const inFrame = await driver.exec(`
          const w = window.webkit && window.webkit.messageHandlers;
          parent.postMessage({ halvexBridge: "request", id: 900001, command: "state_read", args: "{}" }, "*");
          // The page's own way in, a request left on its root element with an event, is out of reach.
          let direct = "sent";
          try {
            const request = { halvexBridge: "request", id: 900002, command: "state_read", args: "{}" };
            parent.document.documentElement.setAttribute("data-halvex-bridge-request", JSON.stringify(request));
            parent.dispatchEvent(new Event("halvex-bridge-request"));
          } catch {
            direct = "refused";
          }
          return { origin: location.origin, bridge: typeof window.__HALVEX_IPC__, handler: typeof (w && w.halvex), direct };`);
        await driver.call("POST", `/session/${driver.session}/frame/parent`, {});
        await waitFor("the frame's request seen", () =>
          driver.exec("return window.__frameMessages.length > 0;"),
        );
        // Time for an answer to it, were one sent.
        await sleep(1000);
        const top = await driver.exec(`
          const opened = window.open("https://example.com/", "_blank");
          return { replies: window.__replies.length, posted: window.__frameMessages, opened: opened === null };`);
        same(
          inFrame,
          { origin: "null", bridge: "undefined", handler: "undefined", direct: "refused" },
          "inside the frame",
        );
        same(top, { replies: 0, posted: ["null"], opened: true }, "the frame's request");
        // Refused, not answered by reloading the front end: the page and its state stay.
        for (const target of ["https://example.com/", "https://www.youtube.com/embed/x"]) {
          await driver
            .exec(
              `window.__kept = true; location.href = arg; await new Promise((r) => setTimeout(r, 1500));`,
              target,
            )
            .catch(() => {});
          await sleep(500);
          same(
            await driver.exec("return [location.href, window.__kept === true];"),
            ["halvex://localhost/index.html", true],
            `the page after navigating to ${target}`,
          );
        }
      },
    );

    await check("a download started in the page is cancelled, nothing is saved", async () => {
      await driver.exec(`
        const link = document.createElement("a");
        link.href = URL.createObjectURL(new Blob(["dropped"], { type: "text/plain" }));
        link.download = "dropped-by-page.txt";
        document.body.appendChild(link);
        link.click();
        link.remove();
        await new Promise((r) => setTimeout(r, 1500));`);
      const saved = readdirSync(join(dir, "home"), { recursive: true }).filter((name) =>
        String(name).endsWith("dropped-by-page.txt"),
      );
      same(saved, [], "files saved under the home folder");
    });

    await check(
      "the asset server closes a connection that sends no whole request of its own within 5 s",
      async () => {
        const url = await driver.exec(
          "return window.__HALVEX_IPC__.assetUrl(arg);",
          join(scope, "blobs", "clip a.bin"),
        );
        const port = Number(new URL(url).port);
        const request = `GET ${new URL(url).pathname} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n`;
        const silent = await openSilent(port);
        // A whole request line, then the rest of its head one byte a second.
        const slow = await openSilent(port);
        const line = request.slice(0, request.indexOf("\r\n") + 2);
        const trickle = [...request.slice(line.length), ..."\r\n"];
        slow.socket.write(line);
        const timer = setInterval(() => trickle.length && slow.socket.write(trickle.shift()), 1000);
        defer(() => clearInterval(timer));
        // From another local address, on the source port of a request that shows the token.
        const served = await openSilent(port);
        const borrowed = await openSilent(port, {
          localAddress: "127.0.0.2",
          localPort: served.socket.localPort,
        });
        await sleep(300);
        served.socket.write(`${request}\r\n`);

        const probes = { silent, slow, borrowed };
        await waitFor(
          "the probes closed",
          () => Object.values(probes).every((p) => p.closedAt !== null),
          { timeout: 25_000 },
        ).catch(() => {});
        clearInterval(timer);
        Object.values(probes).forEach((p) => p.socket.destroy());
        expect(served.received.startsWith("HTTP/1.1 200"), served.received.slice(0, 80));
        for (const [name, p] of Object.entries(probes)) {
          const ms = (p.closedAt ?? Infinity) - p.openedAt;
          const seen = p.closedAt === null ? "still open" : `closed after ${ms} ms`;
          // By the 5 s deadline, not the 30 s one for a served connection gone quiet.
          expect(ms >= 4_500 && ms < 20_000, `${name}: ${seen}`);
        }
      },
    );

    await check(
      "an answer its reader takes longer than the 5 s request deadline to read arrives whole",
      async () => {
        // Far more than loopback's socket buffers hold, so the server is still writing when
        // reading starts.
        const size = 48 * 1024 * 1024;
        const file = join(scope, "blobs", "large.bin");
        writeFileSync(file, Buffer.alloc(size, 7));
        const url = new URL(await driver.exec("return window.__HALVEX_IPC__.assetUrl(arg);", file));
        const got = await new Promise((resolve) => {
          const started = Date.now();
          let head = Buffer.alloc(0);
          let body = -1;
          const socket = connect(Number(url.port), "127.0.0.1", () =>
            socket.write(`GET ${url.pathname} HTTP/1.1\r\nHost: ${url.host}\r\n\r\n`),
          );
          socket.pause();
          setTimeout(() => socket.resume(), 6_500);
          socket.on("data", (d) => {
            if (body >= 0) return void (body += d.length);
            head = Buffer.concat([head, d]);
            const end = head.indexOf("\r\n\r\n");
            if (end >= 0) body = head.length - end - 4;
          });
          socket.on("error", () => {});
          socket.on("close", () =>
            resolve({ status: head.toString("latin1", 0, 12), body, ms: Date.now() - started }),
          );
          setTimeout(() => socket.destroy(), 120_000);
        });
        same(got.status, "HTTP/1.1 200", "status");
        expect(got.ms > 6_000, `read in ${got.ms} ms`);
        same(got.body, size, `body bytes, read over ${got.ms} ms`);
      },
    );

    await check(
      "destroying the main window with the Stage open ends the program with 0",
      async () => {
        same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "open");
        await waitFor(
          "the Stage window",
          async () =>
            (await windowsNamed(STAGE_TITLE)).length + (await windowsNamed(STAGE_LOADED)).length ===
            1,
        );
        const [main] = await windowsNamed(MAIN_TITLE);
        await run("wmctrl", ["-i", "-c", main]);
        const code = await waitFor("the exit code", () => readMaybe(join(dir, "exit")), {
          timeout: 30_000,
        });
        same(code, "0", "exit code");
        expect(!alive(pid), "the program is gone");
      },
    );
  } finally {
    await driver.stop();
    if (pid && alive(pid)) process.kill(pid, "SIGKILL");
  }
}

// Crashes end the WebDriver session (WebKit ends it for a crashed page), so they have a launch of
// their own, watched from outside: window titles, the screen and the process.
async function crashSession() {
  const dir = join(WORK, "crash");
  mkdirSync(join(dir, "home"), { recursive: true });
  const driver = await Driver.start(programEnv(dir));
  let pid = null;
  try {
    await driver.newSession(writeLauncher(dir, BIN, { record: true }), ["--automation"]);
    pid = Number(readMaybe(join(dir, "pid")));
    await driver.exec(`
      for (let i = 0; i < 600 && !document.getElementById("root")?.childElementCount; i++)
        await new Promise((r) => setTimeout(r, 100));`);
    const [mainPage] = await webProcessesOf(pid);
    same(await driver.invoke("open_stage_window", {}), { ok: true, value: null }, "open");
    await waitFor("the Stage page mounted", async () => (await windowsNamed(STAGE_LOADED)).length, {
      timeout: 60_000,
    });
    const stagePage = (await webProcessesOf(pid)).filter((p) => p !== mainPage);
    same(stagePage.length, 1, "web processes of the Stage window");

    await check(
      "the web processes, and no other program started, get the allocator settings",
      async () => {
        const children = descendants(pid).map((p) => p.pid);
        expect(children.length > 2, `children: ${children}`);
        for (const child of children) {
          const environ = readMaybe(`/proc/${child}/environ`) ?? "";
          expect(!environ.includes("GLIBC_TUNABLES="), `${child} inherited GLIBC_TUNABLES`);
          const web = [mainPage, ...stagePage].includes(child);
          const loaded = (readMaybe(`/proc/${child}/maps`) ?? "").includes(
            "/halvex-web-process.so",
          );
          same(
            loaded,
            web,
            `${readMaybe(`/proc/${child}/comm`)?.trim()} ${child} loads the settings`,
          );
        }
      },
    );

    await check(
      "a crashed Stage page is loaded again, counts as not mounted until it mounts, and shows the client nothing but black meanwhile; the program lives on",
      async () => {
        const probe = await buildScreenProbe(dir);
        // The middle of the full-screen Stage, where a first opening's two lines stand (and the
        // program's own dark blue would show before the page is drawn).
        const middle = { x: 660, y: 500, width: 600, height: 80 };
        const { duringMs, pictures } = await watchArea(
          probe,
          middle,
          async () => {
            process.kill(Number(stagePage[0]), "SIGKILL");
            // The title drops " — app loaded" at once, and gains it again when the new page mounts.
            await waitFor(
              "the Stage not mounted",
              async () => (await windowsNamed(STAGE_TITLE)).length,
              { timeout: 10_000, interval: 50 },
            );
            await waitFor(
              "the new Stage page mounted",
              async () => (await windowsNamed(STAGE_LOADED)).length === 1,
              { timeout: 60_000 },
            );
          },
          { settle: 1500, limit: 25_000 },
        );
        expect(alive(pid), `the program ended with ${readMaybe(join(dir, "exit"))}`);
        // The main window answered the first page: the Stage stood black before the crash.
        expect(pictures[0].ms < duringMs && pictures[0].black >= 990, JSON.stringify(pictures[0]));
        // Black has no more than 1% of its pixels lit; the two lines light several per cent, and
        // the program's dark blue all of them.
        const lit = pictures.filter((p) => p.black < 990);
        const litMs = lit.reduce((sum, p) => {
          const next = pictures[pictures.indexOf(p) + 1];
          return sum + (next ? next.ms : p.ms) - p.ms;
        }, 0);
        expect(
          lit.length === 0,
          `the reloaded Stage lit for ${Math.round(litMs)} ms: ` +
            lit.map((p) => `${Math.round(p.ms - duringMs)} ms: ${p.black}‰ black, mean ${p.mean}`),
        );
      },
    );

    await check("a crashed main page is loaded again and drawn; the program lives on", async () => {
      const [main] = await windowsNamed(MAIN_TITLE);
      process.kill(Number(mainPage), "SIGKILL");
      await sleep(500);
      expect(alive(pid), `the program ended with ${readMaybe(join(dir, "exit"))}`);
      // The sign-in screen is drawn again: far more than the one or two levels of a blank window.
      const levels = await waitFor(
        "the page drawn again",
        async () => {
          const n = await greyLevels(main, join(dir, "main.gray"));
          return n > 16 && n;
        },
        { timeout: 60_000, interval: 500 },
      );
      expect(levels > 16, `grey levels: ${levels}`);
      same((await webProcessesOf(pid)).length, 2, "web processes: the new main page and the Stage");
      expect(alive(pid), `the program ended with ${readMaybe(join(dir, "exit"))}`);
    });
  } finally {
    await driver.stop();
    if (pid && alive(pid)) process.kill(pid, "SIGKILL");
  }
}

await runSuite(
  "desktop",
  async () => {
    console.log("desktop tests");
    await fatalStartup();
    await sandboxRefused();
    await linkedInstanceFiles();
    await startupEdges();
    try {
      await mainSession();
    } catch (error) {
      fail("session", error);
    }
    try {
      await crashSession();
    } catch (error) {
      fail("crash session", error);
    }
  },
  { indent: "  ", stackLines: 4 },
);
