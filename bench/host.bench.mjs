// The native host's figures: the command round trip through the bridge (1,000 sequential invoke
// calls of a trivial command from the page, p50 and p99), the cold start to the first rendered
// frame beside a bare WebKitGTK window that loads the same assets from the same scheme, and the
// memory at idle with the interface loaded: resident, proportional, and the family (application,
// web and network process) with each page counted once, beside the bare window and the same
// engine showing an empty page (target: the family at most 225 MB). Each program runs on its own session bus with a fresh HOME; the display is the caller's
// (scripts/bench.sh runs this under Xvfb).
// Usage: NIRAB_BUILD_DIR=build/test xvfb-run -a node bench/host.bench.mjs [start-up runs]

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { buildDir, binary, defaultTestSettingsFile } from "../tests/e2e/harness.mjs";

const runs = Number(process.argv[2] ?? 10);
const programs = path.join(buildDir, "bench");

// Runs `args` under a private session bus; its figures go to our standard output, the desktop
// services' chatter on standard error is shown only when the program fails.
function onSessionBus(args) {
  const home = mkdtempSync(path.join(tmpdir(), "nirab-bench-"));
  return new Promise((resolve) => {
    const child = spawn("dbus-run-session", ["--", ...args], {
      env: {
        ...process.env,
        HOME: home,
        XDG_DATA_HOME: path.join(home, ".local/share"),
        XDG_CACHE_HOME: path.join(home, ".cache"),
        XDG_CONFIG_HOME: path.join(home, ".config"),
        NO_AT_BRIDGE: "1",
        GTK_A11Y: "none",
        // The application reaches none of the maker's services from a bench.
        NIRAB_SETTINGS_FILE: defaultTestSettingsFile(),
      },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let errors = "";
    child.stdout.on("data", (chunk) => process.stdout.write(chunk.toString().replace(/^.*SpiRegistry.*\n/gm, "")));
    child.stderr.on("data", (chunk) => (errors += chunk));
    child.on("exit", (code) => {
      rmSync(home, { recursive: true, force: true });
      if (code !== 0) process.stderr.write(errors);
      resolve(code);
    });
  });
}

let status = 0;
status ||= await onSessionBus([path.join(programs, "bench_bridge_roundtrip"), "1000", "100"]);
status ||= await onSessionBus([
  path.join(programs, "bench_startup"),
  "--runs",
  String(runs),
  // The empty page is one colour when it has settled; the other two must show the interface.
  "--plain",
  "empty",
  `application=${binary}`,
  `bare=${path.join(programs, "bench_bare_window")}`,
  `empty=${path.join(programs, "bench_empty_page")}`,
]);
if (status === 0) console.log("  target: the application, each page once, at most 225 MB");
process.exitCode = status;
