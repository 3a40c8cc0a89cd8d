import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles.css";
import { installAgentTestHooks } from "../agent/testHooks";

installAgentTestHooks();

function Root() {
  return (
    <main className="flex min-h-screen items-center justify-center bg-slate-50 text-slate-900">
      <h1 className="text-3xl font-semibold">Nirab</h1>
    </main>
  );
}

const root = document.getElementById("root");
if (root) {
  createRoot(root).render(
    <StrictMode>
      <Root />
    </StrictMode>,
  );
}
