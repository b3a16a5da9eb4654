#!/usr/bin/env bash
# Draws the splash picture (487 x 313) into resources/splash.png and the
# program icon (64 x 64) into resources/icon.png with
# ImageMagick: a dark blue field, a disk platter with a magnifying glass over
# it, and the program's name. Run again after changing it; the result is
# committed, so the build needs no ImageMagick.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-resources/splash.png}
font=DejaVu-Sans
bold=DejaVu-Sans-Bold

convert -size 487x313 gradient:'#0b2a4a'-'#041424' \
  \( -size 487x313 xc:none -fill '#ffffff10' \
     -draw 'circle 405,135 405,0' -draw 'circle 405,135 405,30' -draw 'circle 405,135 405,60' \) \
  -composite \
  -stroke '#7fb8e8' -strokewidth 3 -fill '#16436e' -draw 'circle 408,130 408,64' \
  -stroke '#4f8fc8' -strokewidth 1 -fill none \
  -draw 'circle 408,130 408,76' -draw 'circle 408,130 408,90' -draw 'circle 408,130 408,105' \
  -fill '#9fd0ff' -stroke none -draw 'circle 408,130 408,120' \
  -fill '#0b2a4a' -draw 'circle 408,130 408,125' \
  -fill '#f2b233' -stroke '#f2b233' -strokewidth 9 -draw 'line 446,172 472,200' \
  -stroke '#ffe08a' -strokewidth 6 -fill '#ffffff30' -draw 'circle 428,150 428,124' \
  -stroke none -fill '#ffe08a' -draw 'polygon 428,137 431,145 439,146 433,151 435,159 428,154 421,159 423,151 417,146 425,145' \
  -fill '#f2b233' -draw 'rectangle 28,250 300,253' \
  -font "$bold" -pointsize 40 -fill white -annotate +26+112 'Quorvel Zevu' \
  -font "$font" -pointsize 17 -fill '#9fd0ff' -annotate +28+150 'Finds and recovers deleted files' \
  -font "$font" -pointsize 17 -fill '#9fd0ff' -annotate +28+173 'on NTFS and FAT volumes' \
  -font "$font" -pointsize 13 -fill '#c8d8e8' -annotate +28+240 'Version 3.0' \
  -font "$bold" -pointsize 15 -fill white -annotate +28+280 'Varnholt' \
  -font "$font" -pointsize 11 -fill '#8aa4bc' -annotate +28+298 'Volumes are only ever read. Recover to another disk.' \
  -depth 8 -type TrueColor -define png:exclude-chunks=date,time "PNG24:$out"
identify "$out"

# The program's icon (64 x 64): the same platter and magnifying glass.
icon=${2:-resources/icon.png}
convert -size 64x64 xc:none \
  -fill '#0b2a4a' -stroke none -draw 'roundrectangle 1,1 62,62 10,10' \
  -stroke '#7fb8e8' -strokewidth 2 -fill '#16436e' -draw 'circle 27,27 27,6' \
  -stroke '#4f8fc8' -strokewidth 1 -fill none -draw 'circle 27,27 27,12' -draw 'circle 27,27 27,18' \
  -fill '#9fd0ff' -stroke none -draw 'circle 27,27 27,23' \
  -stroke '#f2b233' -strokewidth 6 -draw 'line 44,44 58,58' \
  -stroke '#ffe08a' -strokewidth 4 -fill '#ffffff30' -draw 'circle 37,37 37,26' \
  -depth 8 -define png:exclude-chunks=date,time "PNG32:$icon"
identify "$icon"
