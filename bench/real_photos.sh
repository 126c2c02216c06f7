#!/usr/bin/env bash
# Makes the sets of real pictures the benchmarks and size checks use, each
# reduced to the viewer's 768 x 512 (filled and centred) with ImageMagick,
# then encoded by tavlo-encode in 15-bit colour (NAME.pic) and as a
# 256-colour palette picture (NAME-256.pic). The PNGs they came from are kept
# beside them.
#   bench/real_photos.sh OUT_DIR [TAVLO_ENCODE] [SET]
# SET is "nature" (the default: the 12 nature photographs of Debian's
# mate-backgrounds) or "others" (the 49 wallpapers of ukui-wallpapers,
# lomiri-wallpapers-16.04 and -20.04 and mate-backgrounds' abstract and
# desktop folders, photographs and artwork: pictures the PNG encoder's
# settings were not chosen on). Installs the packages when they are missing.
set -euo pipefail
out=${1:?usage: bench/real_photos.sh OUT_DIR [TAVLO_ENCODE] [nature | others]}
encode=${2:-$(dirname "$0")/../build/default/tavlo-encode}
set=${3:-nature}

case $set in
  nature) packages=(mate-backgrounds) ;;
  others) packages=(mate-backgrounds ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04) ;;
  *) echo "real_photos.sh: unknown set '$set' (nature or others)" >&2; exit 2 ;;
esac
missing=()
for package in imagemagick "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

if [[ $set == nature ]]; then
  sources=(/usr/share/backgrounds/mate/nature/*.jpg)
else
  mapfile -t sources < <(
    dpkg -L ukui-wallpapers lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 | grep -iE '\.(jpg|png)$'
    ls /usr/share/backgrounds/mate/abstract/*.{jpg,png} /usr/share/backgrounds/mate/desktop/*.{jpg,png})
fi

mkdir -p "$out"
for source in "${sources[@]}"; do
  name=$(basename "${source%.*}")
  [[ -s "$out/$name-256.pic" ]] && continue
  convert "$source" -resize 768x512^ -gravity center -extent 768x512 -depth 8 \
    -strip "PNG24:$out/$name.png"
  "$encode" "$out/$name.png" "$out/$name.pic"
  "$encode" --depth 8 "$out/$name.png" "$out/$name-256.pic"
done
ls "$out"/*.pic | wc -l | xargs echo "real pictures in $out (15-bit and 256-colour):"
