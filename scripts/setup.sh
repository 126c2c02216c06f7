#!/usr/bin/env bash
# Installs what Tavlo needs to build and run (Debian packages), then
# configures and builds it in build/default.
#   scripts/setup.sh          build dependencies, then build
#   scripts/setup.sh --test   also what the tests need (Xvfb, tmux, clang, ...)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsdl2-dev libspng-dev libdeflate-dev libchafa-dev libgdk-pixbuf-2.0-dev shared-mime-info libsimde-dev)
# The desktop files: the Qt image plugins, and the tools that make the
# desktop entry known.
packages+=(qt6-base-dev qtbase5-dev desktop-file-utils)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(clang libclang-rt-14-dev xvfb xdotool x11-apps imagemagick tmux libglib2.0-bin)
  # The desktop clients the tests drive.
  packages+=(libgdk-pixbuf2.0-bin tumbler dbus dbus-bin)
  packages+=(g++-multilib googletest)  # the decoder library's 32-bit build and its tests
  # The window's full screen and resizing are granted by a window manager.
  packages+=(openbox x11-utils)
  # The Python package: its build, its tests, and the Dask conversion.
  packages+=(python3-dev python3-venv python3-pip python3-setuptools python3-pil python3-numpy
             python3-pytest python3-dask python3-distributed)
  packages+=(emscripten chromium) # the web module and its browser tests
  # The real photographs and other wallpapers the PNG tests convert.
  packages+=(mate-backgrounds ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

cmake --preset default >/dev/null
cmake --build --preset default --target tavlo tavlo-encode tavlo-convert tavlo-make-examples
