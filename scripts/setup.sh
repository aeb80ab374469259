#!/usr/bin/env bash
# Installs the Debian packages the studio and its tests need (only those that are
# missing), then configures and builds into the given folder: everything, or
# only the target named with --target.
# Usage: scripts/setup.sh [--target TARGET] BUILD_DIR [extra cmake arguments...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
target=()
if [ "${1:-}" = "--target" ]; then
  target=(--target "${2:?usage: scripts/setup.sh [--target TARGET] BUILD_DIR [cmake args...]}")
  shift 2
fi
build=${1:?usage: scripts/setup.sh [--target TARGET] BUILD_DIR [cmake args...]}
shift

packages=(
  cmake g++ make pkg-config
  libimgui-dev libglfw3-dev libgl-dev libopengl-dev
  libvulkan-dev mesa-vulkan-drivers vulkan-validationlayers glslc spirv-tools
  libgtest-dev
  zlib1g-dev
  clang libclang-rt-14-dev
  xvfb xdotool imagemagick libx11-dev
  fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S "$top" -B "$build" "$@" >/dev/null
cmake --build "$build" "${target[@]}" --parallel "$(nproc)"
