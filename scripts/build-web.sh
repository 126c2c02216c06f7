#!/usr/bin/env bash
# Builds the decoder library as a WebAssembly ES module, the <pic-image>
# element and the demo page into build/web (installing emscripten first when
# it is missing, as scripts/setup.sh does).
#   build/web/tavlo-pic.mjs + tavlo-pic.wasm   the module: decode, info
#   build/web/pic-image.js + pic-worker.js     the element and its worker
#   build/web/package.json, *.d.ts, README.md  the npm package (npm pack build/web)
#   build/web/demo/index.html                  the page
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v emcc >/dev/null; then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq emscripten
fi
# Debian's emscripten finds its JavaScript optimiser's parser here.
export NODE_PATH=/usr/share/nodejs

out=build/web
objects=$out/obj
mkdir -p "$objects" "$out/demo"

flags=(-O3 -fexceptions -Iinclude -Isrc)
# The native build's warnings, as errors. clang's -Wconversion also takes in
# sign conversions, which gcc's leaves out and src/pic has.
warnings=(-Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)
object_files=()
for source in src/pic/*.cpp; do
  object=$objects/$(basename "${source%.cpp}").o
  em++ -std=c++20 "${flags[@]}" "${warnings[@]}" -c "$source" -o "$object"
  object_files+=("$object")
done
emcc "${flags[@]}" "${warnings[@]}" -c web/src/pic_web.c -o "$objects/pic_web.o"

exports=_web_open,_web_decode,_web_close,_tavlo_pic_strerror,_tavlo_pic_version_string,_malloc,_free
em++ "${flags[@]}" "${object_files[@]}" "$objects/pic_web.o" -o "$out/tavlo-pic.mjs" \
  -sMODULARIZE -sEXPORT_ES6 -sENVIRONMENT=web,worker -sALLOW_MEMORY_GROWTH \
  -sMAXIMUM_MEMORY=1GB -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=[] \
  -sFILESYSTEM=0 -sDYNAMIC_EXECUTION=0 -sMALLOC=emmalloc -sABORTING_MALLOC=0 -sSUPPORT_ERRNO=0 \
  -sINCOMING_MODULE_JS_API=[wasmBinary] --post-js web/src/api.js --extern-post-js web/src/exports.js

# The element, its worker and helpers, the package's files and the page.
cp web/src/{pic-image,pic-worker,worker-pool,draw,png,zip}.js web/package/* "$out/"
cp web/demo/* "$out/demo/"
echo "built $out: tavlo-pic.mjs, pic-image.js, demo/index.html"
