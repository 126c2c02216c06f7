#!/usr/bin/env bash
# Start-up: a bare tavlo (its usage text, no display server named) beside a C
# program that prints a line, side by side in one hyperfine run; then the
# libraries tavlo links and those a TAVLO_DISPLAY=none run has mapped.
#   bench/startup.sh [build folder, default build/default]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
echo "cores: $(nproc)"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER -u TAVLO_DISPLAY \
  hyperfine -N -i --warmup 50 --runs 1000 "$build/bench/print_line" "$build/tavlo"
echo "== ldd $build/tavlo"
ldd "$build/tavlo"
echo "== mapped by a TAVLO_DISPLAY=none run"
TAVLO_DISPLAY=none "$build/tavlo" -W2 examples/hills.pic </dev/null >/dev/null &
pid=$!
sleep 0.5
awk '$6 ~ /\.so/ { print $6 }' "/proc/$pid/maps" | sort -u
wait "$pid"
