#!/usr/bin/env bash
# Builds the engine and runs a game folder, or the placeholder game when no
# folder is given.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash tools/setup.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
ninja -C build vantrel >/dev/null
if [ $# -gt 0 ] && [ -d "$1" ]; then
  game="$(cd "$1" && pwd)"; shift
  exec "$ROOT/build/bin/vantrel" --cwd "$game" "$@"
fi
# Without a game folder the program's own folder is mounted; it holds no
# main.js, so play starts the placeholder game.
exec "$ROOT/build/bin/vantrel" play "$@"
