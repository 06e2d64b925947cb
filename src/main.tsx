import { createRoot } from "react-dom/client";
import { App } from "./App";
import { RootBoundary } from "./features/ScreenFailure";
import { PresenterProvider } from "./state/store";
import "./styles.css";

const container = document.getElementById("root");
if (!container) throw new Error("Missing #root element");
createRoot(container).render(
  <PresenterProvider>
    <RootBoundary>
      <App />
    </RootBoundary>
  </PresenterProvider>,
);
