// The page side of the desktop host's bridge. The host injects `window.__HALVEX_IPC__` into every page of
// the program's own origin before the page's scripts run; the Stage window also gets
// `window.__HALVEX_STAGE__ = true`. Only the desktop platform talks to it.
//
// - `invoke(command, args)` runs a host command ("state_read", …) or a framework command
//   ("plugin:event|emit", "plugin:global-shortcut|register", …) and resolves with its JSON answer. A
//   failure rejects with the host's one sentence as a plain string, never an Error object.
// - `listen(event, handler)` receives every event of that name from the host and from every window (the
//   sender included) and resolves with a function that stops listening.
// - `emit(event, payload)` sends an event to every window, the sending window included.
// - `assetUrl(path)` answers the asset-protocol address of a file on disk: the host's asset base
//   followed by the whole path percent-encoded as one URI component.
//
// Framework commands: "plugin:event|emit" {event, payload}; "plugin:global-shortcut|register"
// {shortcuts: string[]}, "plugin:global-shortcut|unregister" {shortcuts: string[]},
// "plugin:global-shortcut|unregister_all" {}, "plugin:global-shortcut|is_registered" {shortcut}.
// A registered accelerator's key presses arrive as the event "global-shortcut" with the payload
// {shortcut: <accelerator as registered>, state: "Pressed"}.

export interface HostBridge {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
  emit(event: string, payload?: unknown): Promise<void>;
  /** The asset-protocol address the page loads a file on disk from (always present in the host). */
  assetUrl?(path: string): string;
}

declare global {
  interface Window {
    __HALVEX_IPC__?: HostBridge;
    __HALVEX_STAGE__?: boolean;
    /** Set by the host in the page it loads again after the window's page crashed. */
    __HALVEX_RECOVERED__?: boolean;
  }
}

export const GLOBAL_SHORTCUT_EVENT = "global-shortcut";

export function hostBridge(): HostBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__HALVEX_IPC__;
}
