// git over a repository whose configuration and hooks someone else may have written: a cloned
// repository, or a product folder the coding agent writes into. Settings on git's command line
// outrank every configuration file, so these turn off what would run a program of the
// repository's choosing or hand it a credential: hooks, the file-system monitor, credential
// helpers and password prompt programs, and file:// transports (a submodule or alternate of
// somebody's choosing could read any repository on the disk).

export const untrustedGitConfig: readonly string[] = [
  "-c", "core.hooksPath=/dev/null",
  "-c", "core.fsmonitor=false",
  "-c", "credential.helper=",
  "-c", "core.askPass=",
  "-c", "protocol.file.allow=never",
];
