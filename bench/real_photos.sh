#!/usr/bin/env bash
# Makes the set of real photographs the benchmarks and size checks use: the
# nature photographs of Debian's mate-backgrounds package, reduced to the
# viewer's 768 x 512 (filled and centred) with ImageMagick, then encoded by
# tavlo-encode in 15-bit colour (NAME.pic) and as a 256-colour palette
# picture (NAME-256.pic). The PNGs they came from are kept beside them.
#   bench/real_photos.sh OUT_DIR [TAVLO_ENCODE]
# Installs mate-backgrounds and imagemagick when they are missing.
set -euo pipefail
out=${1:?usage: bench/real_photos.sh OUT_DIR [TAVLO_ENCODE]}
encode=${2:-$(dirname "$0")/../build/default/tavlo-encode}
photos=/usr/share/backgrounds/mate/nature

missing=()
for package in mate-backgrounds imagemagick; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

mkdir -p "$out"
for photo in "$photos"/*.jpg; do
  name=$(basename "$photo" .jpg)
  [[ -s "$out/$name-256.pic" ]] && continue
  convert "$photo" -resize 768x512^ -gravity center -extent 768x512 -depth 8 \
    -strip "PNG24:$out/$name.png"
  "$encode" "$out/$name.png" "$out/$name.pic"
  "$encode" --depth 8 "$out/$name.png" "$out/$name-256.pic"
done
ls "$out"/*.pic | wc -l | xargs echo "real photographs in $out (15-bit and 256-colour):"
