#!/usr/bin/env bash
# Makes the desktop's icon sizes (resources/icons/NxN.png, installed into the
# hicolor icon theme) from the program's icon: 16 to 48 pixels scaled down from
# resources/icon.png, 64 that picture itself, 128 and 256 drawn anew from the
# same drawing as scripts/make-splash.sh draws it at 64 (a 64-pixel picture
# scaled up would be blurred). Needs ImageMagick; the results are committed, so
# the build needs none.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/icons
mkdir -p "$out"
png_options=(-depth 8 -define png:exclude-chunks=date,time)

for n in 16 22 24 32 48; do
  convert resources/icon.png -filter Lanczos -resize "${n}x${n}" "${png_options[@]}" "PNG32:$out/${n}x${n}.png"
done
cp resources/icon.png "$out/64x64.png"

# The 64-pixel drawing with every coordinate and width multiplied by s.
draw() {
  local n=$1 s=$(( $1 / 64 ))
  convert -size "${n}x${n}" xc:none \
    -fill '#0b2a4a' -stroke none -draw "roundrectangle $((1*s)),$((1*s)) $((63*s-1)),$((63*s-1)) $((10*s)),$((10*s))" \
    -stroke '#7fb8e8' -strokewidth $((2*s)) -fill '#16436e' -draw "circle $((27*s)),$((27*s)) $((27*s)),$((6*s))" \
    -stroke '#4f8fc8' -strokewidth $((1*s)) -fill none \
    -draw "circle $((27*s)),$((27*s)) $((27*s)),$((12*s))" -draw "circle $((27*s)),$((27*s)) $((27*s)),$((18*s))" \
    -fill '#9fd0ff' -stroke none -draw "circle $((27*s)),$((27*s)) $((27*s)),$((23*s))" \
    -stroke '#f2b233' -strokewidth $((6*s)) -draw "line $((44*s)),$((44*s)) $((58*s)),$((58*s))" \
    -stroke '#ffe08a' -strokewidth $((4*s)) -fill '#ffffff30' -draw "circle $((37*s)),$((37*s)) $((37*s)),$((26*s))" \
    "${png_options[@]}" "PNG32:$out/${n}x${n}.png"
}
draw 128
draw 256
identify "$out"/*.png
