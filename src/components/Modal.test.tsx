// @vitest-environment happy-dom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, describe, expect, it } from "vitest";
import { Modal } from "./Modal";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;

afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = "";
});

// A page with a control behind the dialog that opened it, and the dialog with `body` inside.
function open(body: React.ReactNode) {
  const opener = document.createElement("button");
  opener.textContent = "Open";
  document.body.appendChild(opener);
  opener.focus();
  const container = document.createElement("div");
  document.body.appendChild(container);
  root = createRoot(container);
  const render = (shown: boolean) =>
    act(() =>
      root!.render(
        shown ? (
          <Modal label="Test" onClose={() => undefined}>
            {body}
          </Modal>
        ) : null,
      ),
    );
  render(true);
  const dialog = document.querySelector<HTMLElement>("[role=dialog]")!;
  const [before, after] = [...document.querySelectorAll<HTMLElement>(".dialog-guard")];
  const named = (text: string) =>
    [...dialog.querySelectorAll<HTMLElement>("button, input")].find(
      (e) => e.textContent === text || e.getAttribute("aria-label") === text,
    )!;
  return { opener, dialog, before: before!, after: after!, named, close: () => render(false) };
}

const focused = () =>
  document.activeElement?.textContent || document.activeElement?.getAttribute("aria-label");

describe("Modal focus", () => {
  it("sends Tab past the last control to the first, and Shift+Tab past the first to the last", () => {
    const m = open(
      <>
        <input aria-label="Field" />
        <button disabled>Off</button>
        <button>Save</button>
        <button tabIndex={-1}>Skipped</button>
        <div hidden>
          <button>Hidden</button>
        </div>
      </>,
    );
    expect(document.activeElement).toBe(m.dialog);
    // The browser's Tab moves from the last control onto the guard after the dialog.
    act(() => m.after.focus());
    expect(focused()).toBe("Field");
    // Shift+Tab from the first control, or from the dialog itself, lands on the guard before it.
    act(() => m.before.focus());
    expect(focused()).toBe("Save");
  });

  it("keeps the focus on a dialog that holds nothing to focus", () => {
    const m = open(<p>Nothing to press</p>);
    act(() => m.after.focus());
    expect(document.activeElement).toBe(m.dialog);
    act(() => m.before.focus());
    expect(document.activeElement).toBe(m.dialog);
  });

  it("gives the focus back to the control that opened it when it closes", () => {
    const m = open(<button>Close</button>);
    act(() => m.named("Close").focus());
    m.close();
    expect(document.activeElement).toBe(m.opener);
  });

  it("leaves the focus where it is when it has moved on outside the dialog", () => {
    const m = open(<button>Close</button>);
    const elsewhere = document.createElement("input");
    document.body.appendChild(elsewhere);
    elsewhere.focus();
    m.close();
    expect(document.activeElement).toBe(elsewhere);
  });
});
