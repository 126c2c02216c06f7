#!/usr/bin/env bash
# The API page's examples, compiled against the decoder library installed in
# a fresh prefix through pkg-config, then run on example pictures: each
# writes the same PPM, which must hold the picture's size and every pixel.
# Then the static library from C (pkg-config and a CMake project in C alone),
# and the 1.0 page's example built against the 1.0 header, run against this
# library.
#   api_example.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*"; exit 1; }

cmake --install "$build" --prefix "$work/prefix" >/dev/null
libdir=$(find "$work/prefix" -name tavlo-pic.pc -printf '%h\n' | head -1)/..
export PKG_CONFIG_PATH=$libdir/pkgconfig
export LD_LIBRARY_PATH=$libdir
# The shared library carries a versioned SONAME.
objdump -p "$libdir/libtavlo-pic.so" | grep -q 'SONAME *libtavlo-pic.so.1'
# Both modules carry the header's version.
version=$(awk '/^#define TAVLO_PIC_VERSION_(MAJOR|MINOR|PATCH) / {v = v sep $3; sep = "."}
               END {print v}' "$source/include/tavlo/pic.h")
[[ $(pkg-config --modversion tavlo-pic) == "$version" &&
   $(pkg-config --modversion tavlo-pic-static) == "$version" ]] || fail "not version $version"

# Each C block of the page, as it stands there, in the file its first line names.
mkdir -p "$work/examples"
awk -v dir="$work/examples" '
  /^```c$/ {on = 1; getline; split($2, name, ":"); file = dir "/" name[1]; print > file; next}
  /^```$/ {on = 0; if (file) close(file); file = ""}
  on {print > file}' "$source/docs/api.md"
examples=("$work"/examples/*.c)
((${#examples[@]} == 5)) || fail "examples in docs/api.md: ${examples[*]}"
for example in "${examples[@]}"; do
  cc -std=c99 -Wall -Wextra -Werror "$example" $(pkg-config --cflags --libs tavlo-pic) \
    -o "${example%.c}"
done

run() { "$work/examples/$1" "${@:2}"; }
for picture in fractal gradient plasma wheel; do
  file=$source/examples/$picture.pic
  run pic2ppm "$file" >"$work/$picture.ppm"
  read -r width height < <(head -c 20 "$work/$picture.ppm" | sed -n 2p)
  size=$(stat -c %s "$work/$picture.ppm")
  header=$(printf 'P6\n%s %s\n255\n' "$width" "$height" | wc -c)
  ((size == header + width * height * 3)) || fail "$picture: PPM of $size bytes"
  run pic2ppm_rows <"$file" | cmp - "$work/$picture.ppm"
  run pic2ppm_bgra "$file" | cmp - "$work/$picture.ppm"
  run pic2ppm_words "$file" | cmp - "$work/$picture.ppm"
done
head -c 15 "$work/fractal.ppm" | grep -q $'^P6\n640 400\n255'
# INDEX8 for the palette pictures, and its own error for the others.
run pic2ppm_palette "$source/examples/fractal.pic" | cmp - "$work/fractal.ppm"
run pic2ppm_palette "$source/examples/plasma.pic" | cmp - "$work/plasma.ppm"
set +e
message=$(run pic2ppm_palette "$source/examples/gradient.pic" 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 && $message == *"gradient.pic: the picture has no palette" ]] ||
  fail "got $status: $message"

# A file that is not a picture: its name and the library's message, status 1.
echo "not a picture" >"$work/bad.pic"
set +e
message=$(run pic2ppm "$work/bad.pic" 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 && $message == "$work/bad.pic: not a PIC file" ]] || fail "got $status: $message"

# A hostile header (65535 x 65535 in 17 bytes): refused by the limits, not allocated.
printf 'PIC\x1a\x00\x00\x00\x00\x0f\xff\xff\xff\xff\x00\x00\x00\x00' >"$work/huge.pic"
set +e
message=$(run pic2ppm "$work/huge.pic" 2>&1 >/dev/null)
status=$?
set -e
[[ $status -eq 1 && $message == *"the picture is over the size limits" ]] || fail "got $status: $message"

# A file cut in half: the rows it holds, black below, status 1 and the row.
full=$(stat -c %s "$source/examples/hills.pic")
run pic2ppm "$source/examples/hills.pic" >"$work/hills.ppm"
set +e
head -c $((full / 2)) "$source/examples/hills.pic" | run pic2ppm_rows >"$work/half.ppm" 2>"$work/half.err"
status=$?
set -e
[[ $status -eq 1 ]] && grep -q 'the data ends early: ends at row [0-9]* of 480' "$work/half.err" ||
  fail "half: $status $(cat "$work/half.err")"
rows=$(grep -o 'row [0-9]*' "$work/half.err" | cut -d' ' -f2)
((rows > 100 && rows < 480)) || fail "half: $rows rows"
header=$(printf 'P6\n640 480\n255\n' | wc -c)
cmp -n $((header + rows * 640 * 3)) "$work/half.ppm" "$work/hills.ppm"
tail -c +$((header + rows * 640 * 3 + 1)) "$work/half.ppm" | tr -d '\0' | cmp - /dev/null

# The static library from C: through pkg-config, with no shared library needed...
cc -std=c99 "$work/examples/pic2ppm.c" $(pkg-config --cflags --static --libs tavlo-pic-static) \
  -o "$work/pic2ppm-static"
! objdump -p "$work/pic2ppm-static" | grep -q 'NEEDED.*tavlo-pic' || fail "static: links the shared library"
env -u LD_LIBRARY_PATH "$work/pic2ppm-static" "$source/examples/fractal.pic" | cmp - "$work/fractal.ppm"

# ... and through find_package(TavloPic) from CMake projects in C alone and in C++.
for languages in C "C CXX"; do
  rm -rf "$work/user"
  mkdir -p "$work/user"
  cp "$work/examples/pic2ppm.c" "$work/user/"
  cat >"$work/user/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(user LANGUAGES $languages)
find_package(TavloPic 1.1 REQUIRED)
add_executable(pic2ppm pic2ppm.c)
target_link_libraries(pic2ppm PRIVATE TavloPic::tavlo-pic-static)
CMAKE
  cmake -S "$work/user" -B "$work/user/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  cmake --build "$work/user/build" >/dev/null || fail "CMake project in $languages"
  "$work/user/build/pic2ppm" "$source/examples/fractal.pic" | cmp - "$work/fractal.ppm"
done

# The 1.0 page's example and a reader of the 1.0 struct, built against the
# 1.0 header, run against this library.
mkdir -p "$work/include-1.0/tavlo"
cp "$source/tests/install/pic-1.0.h" "$work/include-1.0/tavlo/pic.h"
for program in pic2ppm-1.0 info-1.0; do
  cc -std=c99 -Wall -Werror -I"$work/include-1.0" "$source/tests/install/$program.c" \
    -L"$libdir" -ltavlo-pic -o "$work/$program"
done
"$work/pic2ppm-1.0" "$source/examples/fractal.pic" | cmp - "$work/fractal.ppm"
"$work/pic2ppm-1.0" "$source/examples/gradient.pic" | cmp - "$work/gradient.ppm"
[[ $("$work/info-1.0" "$source/examples/hills.pic") == \
   '640 x 480, depth 15, 0 colours, message "Hills at dusk, in flat colours"' ]] || fail "1.0 info"
[[ $("$work/info-1.0" "$source/examples/fractal.pic") == "640 x 400, depth 4, 16 colours"* ]] ||
  fail "1.0 info"
echo "api examples: ok"
