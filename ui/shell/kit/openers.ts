import { invoke } from "../bridge";

// Opens a file or folder inside the projects folder with the desktop's own program. The native
// side refuses paths outside the projects folder; that refusal reaches the caller as the error.
export function openPath(path: string): Promise<void> {
  return invoke<null>("open_path", { path }).then(() => undefined);
}

// Where an output folder is revealed to the founder.
export function openFolder(path: string): Promise<void> {
  return openPath(path);
}
