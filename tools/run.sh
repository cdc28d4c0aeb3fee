#!/usr/bin/env bash
# Builds the engine and runs a game folder (the placeholder game by default).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash tools/setup.sh >/dev/null
cmake -S . -B build -G Ninja >/dev/null
ninja -C build vantrel >/dev/null
# Until the engine's bootstrap script ships, the default game is a demo whose
# folder carries its own boot script.
game="$ROOT/tools/demo"
if [ $# -gt 0 ] && [ -d "$1" ]; then
  game="$(cd "$1" && pwd)"; shift
fi
exec "$ROOT/build/bin/vantrel" --cwd "$game" "$@"
