#!/usr/bin/env bash
# Brings a fresh Debian 12 machine to the point where Zelvin builds and its tests run:
# the i386 architecture (for 32-bit Wine), the mingw-w64 cross compilers, Wine, CMake,
# Ninja, GoogleTest's sources, the native binutils used by the decoder check, and the
# headless Chromium with its driver and Python's Selenium that the viewer page's tests drive,
# and LLVM, whose llvm-undname the class-name decoders are checked against, and Node.js, which runs
# the viewer page's module tests (Debian's nodejs, unless a node is on PATH already).
# Idempotent: silent and quick when everything is already there.
set -euo pipefail

packages=(
  g++-mingw-w64-i686 gcc-mingw-w64-i686 binutils-mingw-w64-i686
  wine wine32:i386
  cmake ninja-build make googletest binutils python3 llvm
  chromium chromium-driver python3-selenium
)
command -v node >/dev/null 2>&1 || packages+=(nodejs)

missing=()
for p in "${packages[@]}"; do
  name=${p%%:*}
  arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  q=$name${arch:+:$arch}
  status=$(dpkg-query -W -f='${db:Status-Status}' "$q" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done
need_i386=0
dpkg --print-foreign-architectures | grep -qx i386 || need_i386=1

if [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Zelvin set-up needs root to install packages. Run:" >&2
  [ $need_i386 -eq 1 ] && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update" >&2
  echo "  sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
[ $need_i386 -eq 1 ] && dpkg --add-architecture i386
echo "setup: installing ${missing[*]}" >&2
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: package installation failed" >&2
  exit 1
fi
