#!/usr/bin/env bash
# Installs what building and testing Nirab needs on Debian 12, only what is missing, then the
# interface's npm packages when they are missing or out of date. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libbrotli-dev libsodium-dev libdbus-1-dev
  nlohmann-json3-dev libcpp-httplib-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus dbus-x11 webkit2gtk-driver xdotool imagemagick
  chromium minisign openssl desktop-file-utils xdg-utils zip unzip wkhtmltopdf poppler-utils
  openjdk-17-jdk-headless
  x11-utils libglib2.0-dev-bin
  bubblewrap libseccomp-dev slirp4netns
  fonts-noto-color-emoji
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  missing+=(nodejs npm)
fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # Another apt run on the machine holds the lock for a while; wait for it instead of failing.
  apt=(apt-get -o DPkg::Lock::Timeout=600)
  $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update -q
  $sudo env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# npm ci only when the lock file changed since the last install: the interface, and the packages
# that only the end-to-end suites use.
for project in ui tests; do
  stamp=$project/node_modules/.nirab-lock
  if [ ! -f "$stamp" ] || ! cmp -s "$project/package-lock.json" "$stamp"; then
    (cd "$project" && npm ci --no-audit --no-fund)
    cp "$project/package-lock.json" "$stamp"
  fi
done
