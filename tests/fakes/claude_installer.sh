#!/usr/bin/env bash
# Stand-in for the coding agent's installer script: puts a `claude` into ~/.local/bin that
# answers --version the way the real one does, and reports like an installer.
set -euo pipefail
target="$HOME/.local/bin"
mkdir -p "$target"
cat > "$target/claude" <<'AGENT'
#!/usr/bin/env bash
if [ "${1:-}" = "--version" ]; then
  echo "2.1.3 (Claude Code)"
  exit 0
fi
echo "claude stand-in: only --version is answered" >&2
exit 2
AGENT
chmod 755 "$target/claude"
echo "Claude Code installed to $target/claude"
