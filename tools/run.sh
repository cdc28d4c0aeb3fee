#!/usr/bin/env bash
# Builds the engine and runs a game folder (relative to where you are), or
# the placeholder game when no folder is given. Setup and build progress are
# shown; a failed build shows the compiler's errors and stops.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
game=""
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  if [ ! -d "$1" ]; then
    echo "run: no game folder at $1 (from $(pwd))" >&2
    exit 1
  fi
  game="$(cd "$1" && pwd)"
  shift
fi
cd "$ROOT"
bash tools/setup.sh
echo "== building the engine"
mkdir -p build
cmake -S . -B build -G Ninja >build/configure.log 2>&1 || { cat build/configure.log >&2; exit 1; }
ninja -C build vantrel
if [ -n "$game" ]; then
  exec "$ROOT/build/bin/vantrel" --cwd "$game" "$@"
fi
# Without a game folder the program's own folder is mounted; it holds no
# main.js, so play starts the placeholder game.
exec "$ROOT/build/bin/vantrel" play "$@"
