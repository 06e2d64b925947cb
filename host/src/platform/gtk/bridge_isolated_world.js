// The forwarder of the host bridge. It runs in an isolated script world of the top frame only, the
// one world where the host's message handler exists, so neither the page's scripts nor any frame
// can reach the host directly. It forwards only requests from the program's own page: posted by the
// page to itself from the program's own origin (a frame's parent.postMessage carries the frame's
// origin and source), or left on the root element with the request event, which a frame of another
// origin can neither set nor send.
(function (config) {
  "use strict";
  if (window.top !== window || location.origin !== config.origin) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const host = handlers && handlers[config.handler];
  if (!host) return;

  window.addEventListener(config.requestEvent, () => {
    const root = document.documentElement;
    const text = root && root.getAttribute(config.requestAttribute);
    if (text === null || text === undefined) return;
    root.removeAttribute(config.requestAttribute);
    let data = null;
    try {
      data = JSON.parse(text);
    } catch (_) {
      return;
    }
    forward(data);
  });

  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== config.origin) return;
    forward(event.data);
  });

  function forward(data) {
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
  }
})(/*HALVEX_BRIDGE_CONFIG*/);
