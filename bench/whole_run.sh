#!/usr/bin/env bash
# A whole viewer run beside a whole PNG decode: `tavlo -W0` of the 768 x 512
# photo-like picture at default options with TAVLO_DISPLAY=none, against a
# process that decodes the same picture as PNG with libspng (spng_decode),
# side by side in one hyperfine run (its commands read no input); then the
# peak memory of each.
#   bench/whole_run.sh [build folder, default build/default] [another tavlo to compare]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
other=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/bench_decode" --write "$work"
echo "cores: $(nproc)"
commands=("$build/bench/spng_decode $work/photo.png" "$build/tavlo -W0 $work/photo.pic")
[[ -n $other ]] && commands+=("$other -W0 $work/photo.pic")
TAVLO_DISPLAY=none hyperfine -N --warmup 20 --runs 300 "${commands[@]}"
for command in "${commands[@]}"; do
  peak=$(TAVLO_DISPLAY=none /usr/bin/time -v $command </dev/null 2>&1 >/dev/null |
         awk -F': ' '/Maximum resident/ { print $2 }')
  echo "peak memory: $peak KiB  $command"
done
