// The forwarder of the host bridge. It runs in an isolated script world of the top frame only, the
// one world where the host's message handler exists, so neither the page's scripts nor any frame
// can reach the host directly. It forwards only requests that the page posted to itself from the
// program's own origin (a frame's parent.postMessage carries the frame's origin and source).
(function (config) {
  "use strict";
  if (window.top !== window || location.origin !== config.origin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const host = handlers && handlers[config.handler];
  if (!host) return;

  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== config.origin) return;
    const data = event.data;
    if (
      !data ||
      data.halvexBridge !== "request" ||
      typeof data.id !== "number" ||
      typeof data.command !== "string" ||
      typeof data.args !== "string"
    ) {
      return;
    }
    const id = data.id;
    const answer = (envelope) => {
      window.postMessage({ halvexBridge: "reply", id, envelope }, config.origin);
    };
    const fail = (error) => {
      answer(
        JSON.stringify({
          ok: false,
          error: String(error && error.message ? error.message : error),
        }),
      );
    };
    let message;
    try {
      message = JSON.stringify({ command: data.command, args: JSON.parse(data.args) });
    } catch (error) {
      fail(error);
      return;
    }
    // The host answers every request through the reply's error message, which carries the envelope
    // {"ok":…}; anything else is WebKit's own failure.
    Promise.resolve(host.postMessage(message)).then(
      () => fail("the host sent a malformed answer"),
      (error) => {
        const text = error && typeof error.message === "string" ? error.message : "";
        if (text.startsWith('{"ok":')) answer(text);
        else fail(error);
      },
    );
  });
})(/*HALVEX_BRIDGE_CONFIG*/);
