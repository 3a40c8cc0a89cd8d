// Work the first screen does not need waits until that screen stands: the root view's first
// render has been painted. The tasks then run one after the other, in the first task after that
// frame; a window that draws no frame (started hidden) runs them a moment later all the same, so
// nothing waits on being looked at.

type Task = () => unknown;

// How long the tasks wait for the painted frame at most, once the first screen is laid out.
export const firstScreenFallbackMs = 250;

let waiting: Task[] | null = [];

function run(task: Task): void {
  try {
    const result = task();
    if (result instanceof Promise) result.catch((error) => console.error("[nirab] work after the first screen failed:", error));
  } catch (error) {
    console.error("[nirab] work after the first screen failed:", error);
  }
}

// Runs `task` once the first screen stands (soon, when it stands already).
export function afterFirstScreen(task: Task): void {
  if (waiting) waiting.push(task);
  else setTimeout(() => run(task), 0);
}

// Told by the root view as its first render is laid out, before that frame is painted.
export function firstScreenLaidOut(): void {
  if (!waiting) return;
  const due = waiting;
  waiting = null;
  let done = false;
  const runAll = () => {
    if (done) return;
    done = true;
    for (const task of due) run(task);
  };
  // A frame callback runs as the frame that paints this render begins; the task it queues, once
  // that frame is on screen.
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(() => setTimeout(runAll, 0));
  setTimeout(runAll, firstScreenFallbackMs);
}
