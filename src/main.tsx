// The shared stylesheet comes first: the screens' own stylesheets, imported by their components,
// must follow it so that their rules win over the generic ones of equal weight.
import "./styles.css";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { RootBoundary } from "./features/ScreenFailure";
import { PresenterProvider } from "./state/store";

const container = document.getElementById("root");
if (!container) throw new Error("Missing #root element");
createRoot(container).render(
  <PresenterProvider>
    <RootBoundary>
      <App />
    </RootBoundary>
  </PresenterProvider>,
);
