#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: a build with
# warnings as errors, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a bounded time over
# their corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh --test

echo "== build with warnings as errors"
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$jobs"
ctest --preset ci -j "$jobs"

echo "== Python package, installed with pip in a virtual environment"
# The system's Python, whose packages (Pillow, numpy, Dask) the tests use;
# the python3 first on PATH may be another one.
python_env=$(mktemp -d)
/usr/bin/python3 -m venv --system-site-packages "$python_env"
"$python_env/bin/pip" install -q --no-index --no-build-isolation ./python
TAVLO_BUILD=build/ci "$python_env/bin/python" -m pytest -q -p no:cacheprovider python/tests
rm -rf "$python_env"
echo "== the decoder library built alone for a 32-bit target, with its API tests"
# Where size_t has 32 bits, sizes that fit 64 must be refused, not wrapped.
rm -rf build/pic32
CFLAGS=-m32 CXXFLAGS=-m32 LDFLAGS=-m32 cmake -S src/pic -B build/pic32 -G Ninja \
  -DTAVLO_WERROR=ON -DTAVLO_PIC_TESTS=ON >/dev/null
cmake --build build/pic32 -j "$jobs"
ctest --test-dir build/pic32 -j "$jobs" --output-on-failure

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# The window and terminal tests drive SDL and X libraries whose own
# allocations the leak checker would report; they run in the build above.
ctest --preset asan -j "$jobs" -LE display

echo "== fuzzing"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  corpus="tests/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  # Replay the kept corpus, then explore from it for a bounded time.
  "$target" -runs=0 "$corpus"
  "$target" -max_total_time="${TAVLO_FUZZ_SECONDS:-60}" -max_len=65536 -timeout=10 \
    -rss_limit_mb=2048 "$work" "$corpus"
  rm -rf "$work"
done

echo "== web: the WebAssembly module, <pic-image> and the page in headless Chromium"
scripts/build-web.sh
(cd web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
node --test web/test/*.test.mjs

echo "all test stages passed"
