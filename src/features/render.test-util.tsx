// Renders a tree inside a store whose boot never finishes, so a test drives the state itself.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { makeEngine, type Harness } from "../state/engine.test-util";
import { PresenterProvider } from "../state/store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export function mount(tree: ReactNode, options: { stage?: boolean; harness?: Harness } = {}) {
  const harness = options.harness ?? makeEngine();
  harness.platform.init = Object.assign(() => new Promise<void>(() => undefined), {}) as never;
  harness.platform.stage = options.stage ?? false;
  const container = document.createElement("div");
  document.body.appendChild(container);
  let root!: Root;
  act(() => {
    root = createRoot(container);
    root.render(<PresenterProvider engine={harness.engine}>{tree}</PresenterProvider>);
  });
  // Keep the store's own follow-up work (mirror passes, covers, facets) out of these screens' tests.
  harness.engine.stop();
  return {
    ...harness,
    container,
    text: () => container.textContent ?? "",
    act: (work: () => void) => act(work),
    rerender: (next: ReactNode) =>
      act(() => root.render(<PresenterProvider engine={harness.engine}>{next}</PresenterProvider>)),
    unmount: () => {
      act(() => root.unmount());
      container.remove();
    },
  };
}
