#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the
# sanitizer build (ASan + UBSan). Options: --fast skips the sanitizer build;
# --sanitize runs only the sanitizer build.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
mode=all
case "${1:-}" in
  --fast) mode=fast ;;
  --sanitize) mode=sanitize ;;
  "") ;;
  *) echo "usage: tools/test.sh [--fast|--sanitize]" >&2; exit 2 ;;
esac

bash tools/setup.sh
JOBS="$(nproc)"

run_suite() {
  local dir="$1"; shift
  # The configure log lives in the build folder, so the checkout stays clean.
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja "$@" >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
  ninja -C "$dir" all
  if [ "$dir" = build ]; then ninja -C "$dir" benches; fi
  # One X server for the whole run; every test gets a display. Without
  # -noreset the server resets whenever its last client leaves, and a test
  # connecting during that reset finds no display.
  xvfb-run -a -s "-screen 0 1280x720x24 -noreset" ctest --test-dir "$dir" --output-on-failure -j "$JOBS"
}

mkdir -p build build-asan
if [ "$mode" != sanitize ]; then run_suite build; fi
if [ "$mode" != fast ]; then
  # Optimised, so sanitizer frames stay small enough for the engine's stack limit.
  CC=clang CXX=clang++ run_suite build-asan -DVANTREL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
