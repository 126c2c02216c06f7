#!/usr/bin/env bash
# The API page's example, compiled against the decoder library installed in
# a fresh prefix through pkg-config, then run on an example picture: its PPM
# must hold the picture's size and every pixel.
#   api_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
# The C code block of the API page, as it stands there.
awk '/^```c$/ {on = 1; next} /^```$/ {on = 0} on' "$source/docs/api.md" >"$work/pic2ppm.c"
[[ -s "$work/pic2ppm.c" ]] || { echo "no example in docs/api.md"; exit 1; }

libdir=$(find "$work/prefix" -name tavlo-pic.pc -printf '%h\n' | head -1)
export PKG_CONFIG_PATH=$libdir
cc -std=c99 -Wall -Wextra -Werror "$work/pic2ppm.c" $(pkg-config --cflags --libs tavlo-pic) \
  -o "$work/pic2ppm"
# The shared library carries a versioned SONAME.
objdump -p "$libdir/../libtavlo-pic.so" | grep -q 'SONAME *libtavlo-pic.so.1'

LD_LIBRARY_PATH="$libdir/.." "$work/pic2ppm" "$source/examples/fractal.pic" >"$work/out.ppm"
head -c 15 "$work/out.ppm" | grep -q $'^P6\n640 400\n255'
size=$(stat -c %s "$work/out.ppm")
[[ $size -eq $((15 + 640 * 400 * 3)) ]] || { echo "PPM of $size bytes"; exit 1; }
# A file that is not a picture: its name and the library's message, status 1.
echo "not a picture" >"$work/bad.pic"
set +e
message=$(LD_LIBRARY_PATH="$libdir/.." "$work/pic2ppm" "$work/bad.pic" 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 && $message == "$work/bad.pic: not a PIC file" ]] || { echo "got $status: $message"; exit 1; }

# find_package(TavloPic) from a CMake project of its own, static and shared.
mkdir -p "$work/user"
cp "$work/pic2ppm.c" "$work/user/"
cat >"$work/user/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(user C CXX)
find_package(TavloPic REQUIRED)
add_executable(pic2ppm pic2ppm.c)
target_link_libraries(pic2ppm PRIVATE TavloPic::tavlo-pic-static)
CMAKE
cmake -S "$work/user" -B "$work/user/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/user/build" >/dev/null
"$work/user/build/pic2ppm" "$source/examples/fractal.pic" | cmp -s - "$work/out.ppm"
echo "api example: ok"
