// The page side of the host bridge, in the page's own script world. The host fills in the
// configuration object (program origin and asset base) at start-up.
//
// Requests reach a forwarder in an isolated script world that alone can reach the host: at once, as
// the text of an attribute on the root element with an event the forwarder hears during the call
// (the two worlds share the document, not their objects), or by window.postMessage before there is
// a root element. A posted message waits for its turn behind whatever the page does next, a render
// or a paint, tens of milliseconds on a busy page. Answers come back by window.postMessage as an
// envelope {ok, value} / {ok, error}. Failures reject with the host's sentence as a plain string.
(function (config) {
  "use strict";
  if (window.top !== window || location.origin !== config.origin || window.__HALVEX_IPC__) return;

  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  window.addEventListener("message", (event) => {
    if (event.source !== window || event.origin !== config.origin) return;
    const data = event.data;
    if (!data || data.halvexBridge !== "reply" || typeof data.id !== "number") return;
    const entry = pending.get(data.id);
    if (!entry) return;
    pending.delete(data.id);
    let envelope = null;
    try {
      envelope = JSON.parse(String(data.envelope));
    } catch (_) {
      envelope = null;
    }
    if (envelope && envelope.ok === true) entry.resolve(envelope.value);
    else entry.reject(envelope ? String(envelope.error) : "the host sent a malformed answer");
  });

  function invoke(command, args) {
    return new Promise((resolve, reject) => {
      let argsText;
      try {
        argsText = JSON.stringify(args === undefined || args === null ? {} : args);
      } catch (error) {
        reject(String(error && error.message ? error.message : error));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      const request = { halvexBridge: "request", id, command: String(command), args: argsText };
      const root = document.documentElement;
      if (root) {
        root.setAttribute(config.requestAttribute, JSON.stringify(request));
        window.dispatchEvent(new Event(config.requestEvent));
        // Taken by the forwarder, the attribute is gone; otherwise nothing heard the event.
        if (!root.hasAttribute(config.requestAttribute)) return;
        root.removeAttribute(config.requestAttribute);
      }
      window.postMessage(request, config.origin);
    });
  }

  function listen(event, handler) {
    const name = String(event);
    let set = listeners.get(name);
    if (!set) {
      set = new Set();
      listeners.set(name, set);
    }
    // Each call gets its own entry, so one handler registered twice is removed once per remover.
    const entry = { handler };
    set.add(entry);
    return Promise.resolve(() => {
      set.delete(entry);
    });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", {
      event: String(event),
      payload: payload === undefined ? null : payload,
    }).then(() => undefined);
  }

  function assetUrl(path) {
    return config.assetBase + encodeURIComponent(String(path));
  }

  // Called by the host with the event name and the payload's JSON text.
  function deliver(event, payloadText) {
    const set = listeners.get(event);
    if (!set || set.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (_) {
      return;
    }
    for (const entry of Array.from(set)) {
      try {
        entry.handler(payload);
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  }

  const bridge = Object.freeze({ invoke, listen, emit, assetUrl, __deliver: deliver });
  Object.defineProperty(window, "__HALVEX_IPC__", {
    value: bridge,
    writable: false,
    configurable: false,
    enumerable: false,
  });
})(/*HALVEX_BRIDGE_CONFIG*/);
