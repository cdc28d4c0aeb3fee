#!/usr/bin/env bash
# Installs every system package the build needs and builds the dependencies
# Debian 12 does not package (SDL 3.2, QuickJS 2025-04-26, miniaudio 0.11,
# Dear ImGui 1.90.1) from Debian 13's source packages into a per-user cache,
# linked from the checkout as .deps.
# Safe to run again: a second run only checks.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${VANTREL_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vantrel}"
SDL_UPSTREAM="3.2"
QJS_UPSTREAM="2025.04.26"
MINIAUDIO_UPSTREAM="0.11."
IMGUI_UPSTREAM="1.90.1"

step() { printf '== %s\n' "$*"; }
fail() { printf 'setup: %s\n' "$*" >&2; exit 1; }

PACKAGES=(
  build-essential cmake ninja-build pkgconf dpkg-dev patch xz-utils ca-certificates
  clang libclang-rt-14-dev valgrind
  libphysfs-dev libcurl4-openssl-dev libenet-dev libqrencode-dev libstb-dev
  libqoi-dev zlib1g-dev libminizip-dev libsodium-dev libzbar-dev libboost-dev
  libtinygltf-dev nlohmann-json3-dev
  libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
  glslang-tools spirv-cross spirv-tools
  libgtest-dev libgmock-dev libbenchmark-dev libglm-dev
  xvfb xauth mesa-vulkan-drivers libvulkan1 vulkan-validationlayers libxcomposite1
  fonts-dejavu-core fonts-spleen fonts-proggy python3-fonttools
  ffmpeg unzip python3 nodejs openssl love
  libasound2-dev libpulse-dev libpipewire-0.3-dev libdbus-1-dev libudev-dev
  libdrm-dev libgbm-dev libegl-dev libgl-dev libgles-dev libvulkan-dev
  libwayland-dev wayland-protocols libxkbcommon-dev libdecor-0-dev
  libx11-dev libxext-dev libxcursor-dev libxfixes-dev libxi-dev libxinerama-dev
  libxrandr-dev libxss-dev libxtst-dev libxv-dev libxxf86vm-dev
  libibus-1.0-dev liburing-dev
)

install_packages() {
  step "checking ${#PACKAGES[@]} Debian packages"
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if [ ${#missing[@]} -eq 0 ]; then return; fi
  step "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q || fail "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" \
    || fail "could not install: ${missing[*]}"
}

# A private apt configuration for Debian 13 sources; the system's own apt
# sources are left alone.
APT_DIR="$CACHE/apt"
apt_private() {
  apt-get -o Dir::Etc::SourceList="$APT_DIR/sources.list" \
          -o Dir::Etc::SourceParts=/dev/null \
          -o Dir::State::Lists="$APT_DIR/lists" \
          -o Dir::Cache="$APT_DIR/cache" \
          -o APT::Sandbox::User=root \
          "$@"
}
apt_cache_private() {
  apt-cache -o Dir::Etc::SourceList="$APT_DIR/sources.list" \
            -o Dir::Etc::SourceParts=/dev/null \
            -o Dir::State::Lists="$APT_DIR/lists" \
            -o Dir::Cache="$APT_DIR/cache" "$@"
}
prepare_apt() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  echo 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian trixie main' \
    > "$APT_DIR/sources.list"
  if ! ls "$APT_DIR/lists/"*Sources* >/dev/null 2>&1; then
    step "reading Debian 13 source index"
    apt_private update -q || fail "cannot read the Debian 13 source index"
  fi
}

# Prints the Debian version of a source package, checking its upstream release.
source_version() {
  local pkg="$1" want="$2" ver
  ver="$(apt_cache_private showsrc "$pkg" 2>/dev/null | awk '/^Version:/ {print $2; exit}')"
  [ -n "$ver" ] || fail "Debian 13 has no source package '$pkg'"
  case "${ver#*:}" in
    "$want"*) ;;
    *) fail "source package '$pkg' is version $ver; this build needs upstream $want" ;;
  esac
  echo "$ver"
}

fetch_source() {
  local pkg="$1" ver="$2" dest="$3"
  [ -f "$dest/.fetched" ] && return
  step "fetching source package $pkg $ver"
  rm -rf "$dest" && mkdir -p "$dest"
  (cd "$dest" && apt_private source -q "$pkg=$ver" >fetch.log 2>&1) \
    || { cat "$dest/fetch.log" >&2; fail "cannot fetch source package $pkg $ver"; }
  touch "$dest/.fetched"
}

build_sdl() {
  local ver dir prefix
  ver="$(source_version libsdl3 "$SDL_UPSTREAM")"
  dir="$CACHE/src/libsdl3-$ver"
  prefix="$CACHE/sdl3-$ver"
  if [ -f "$prefix/.built" ]; then step "SDL $ver: cached"; ln -sfn "$prefix" "$CACHE/sdl3"; return; fi
  fetch_source libsdl3 "$ver" "$dir"
  local srcdir
  srcdir="$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name 'libsdl3-*' | head -1)"
  [ -n "$srcdir" ] || fail "SDL source did not unpack"
  step "building SDL $ver"
  rm -rf "$dir/build"
  cmake -S "$srcdir" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_INSTALL_DOCS=OFF >"$dir/configure.log" 2>&1 \
    || { tail -40 "$dir/configure.log" >&2; fail "SDL configure failed"; }
  ninja -C "$dir/build" install >"$dir/build.log" 2>&1 \
    || { tail -40 "$dir/build.log" >&2; fail "SDL build failed"; }
  touch "$prefix/.built"
  ln -sfn "$prefix" "$CACHE/sdl3"
}

# Fetches a source package that is used as source, checking its release and
# that its tree holds `file`; linked as $CACHE/<package>.
fetch_tree() {
  local pkg="$1" want="$2" file="$3" label="$4" ver dir srcdir
  ver="$(source_version "$pkg" "$want")"
  dir="$CACHE/src/$pkg-$ver"
  fetch_source "$pkg" "$ver" "$dir"
  srcdir="$(find "$dir" -mindepth 1 -maxdepth 1 -type d -name "$pkg-*" | head -1)"
  [ -f "$srcdir/$file" ] || fail "$label source did not unpack"
  step "$label $ver: source at $srcdir"
  ln -sfn "$srcdir" "$CACHE/$pkg"
}

install_packages
mkdir -p "$CACHE/src"
prepare_apt
build_sdl
fetch_tree quickjs "$QJS_UPSTREAM" quickjs.c QuickJS
fetch_tree miniaudio "$MINIAUDIO_UPSTREAM" miniaudio.h miniaudio
fetch_tree imgui "$IMGUI_UPSTREAM" imgui.cpp "Dear ImGui"
ln -sfn "$CACHE" "$ROOT/.deps"
step "setup done (dependencies in $CACHE)"
