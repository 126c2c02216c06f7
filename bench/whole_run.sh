#!/usr/bin/env bash
# A whole viewer run beside a whole PNG decode: `tavlo -W0` of a picture at
# default options with TAVLO_DISPLAY=none, against a process that decodes the
# same picture as PNG with libspng (spng_decode), side by side in one
# hyperfine run per picture (its commands read no input); then the peak
# memory of each. The picture is the 768 x 512 photo-like one the benchmark
# draws, or each PIC file given (a folder stands for its .pic files), beside
# a PNG of its own decode.
# With TURNS=N the commands run in turns N times (in_turns) instead of one
# after another (hyperfine), for a machine whose load comes and goes.
# The programs timed are copies, made here, as an installed program is: the
# program as the linker wrote it ran 3 to 4 % slower than a copy of the same
# bytes, with as many page faults.
#   bench/whole_run.sh [build folder, default build/default] [another tavlo to compare, or ""]
#                      [FILE.pic | DIR]...
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
other=${2:-}
shift $(($# < 2 ? $# : 2))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/now" "$work/other"
cp "$build/bench/spng_decode" "$build/tavlo" "$work/now/"
[[ -n $other ]] && cp "$other" "$work/other/tavlo" && other=$work/other/tavlo
"$build/bench/bench_decode" --write "$work" "$@"
[[ $# -eq 0 ]] && rm "$work"/{flat,palette8,palette4}.*
echo "cores: $(nproc --all)"
for pic in "$work"/*.pic; do
  png=${pic%.pic}.png
  commands=("$work/now/spng_decode $png" "$work/now/tavlo -W0 $pic")
  [[ -n $other ]] && commands+=("$other -W0 $pic")
  if [[ -n ${TURNS:-} ]]; then
    turns=()
    for command in "${commands[@]}"; do turns+=(${turns:+--} $command); done
    TAVLO_DISPLAY=none "$build/bench/in_turns" "$TURNS" "${turns[@]}"
  else
    TAVLO_DISPLAY=none hyperfine -N --warmup 20 --runs ${RUNS:-300} "${commands[@]}"
  fi
  for command in "${commands[@]}"; do
    peak=$(TAVLO_DISPLAY=none /usr/bin/time -v $command </dev/null 2>&1 >/dev/null |
           awk -F': ' '/Maximum resident/ { print $2 }')
    echo "peak memory: $peak KiB  $command"
  done
done
