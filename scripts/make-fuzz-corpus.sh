#!/usr/bin/env bash
# Makes the seed corpora of the picture fuzz targets (fuzz/corpus/<target>/):
# small pictures made with ImageMagick and exiftool, each behind the selector
# byte the target reads first. Run again to remake them.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(
  cd "$work"
  convert -seed 5 -size 24x16 plasma:fractal p.ppm
  convert p.ppm jfif.jpg
  convert p.ppm -interlace Plane progressive.jpg
  convert p.ppm exif.jpg
  convert -size 8x8 xc:blue small.jpg
  exiftool -q -overwrite_original -Make=NIKON -Model=E990 '-ModifyDate=2003:07:15 09:05:30' \
    '-DateTimeOriginal=2004:01:02 03:04:05' '-ThumbnailImage<=small.jpg' exif.jpg
  convert p.ppm -compress none -define tiff:rows-per-strip=4 le.tif
  convert p.ppm -compress none -define tiff:endian=msb -define tiff:rows-per-strip=4 be.tif
  convert p.ppm -define tiff:tile-geometry=16x16 tiles.tif
  cp le.tif dated.tif
  exiftool -q -overwrite_original '-ModifyDate=2007:08:09 10:11:12' -Make=QUORVEL dated.tif
  convert p.ppm a.png
  convert p.ppm -colors 8 gif87:old.gif
  convert -delay 10 -size 12x8 xc:red p.ppm -loop 0 anim.gif
  convert p.ppm -compress RLE rle.psd
  convert p.ppm raw.psd
  cp rle.psd thumb.psd
  exiftool -q -overwrite_original '-PhotoshopThumbnail<=small.jpg' thumb.psd
  convert p.ppm bmp3:a.bmp
  # Videos and HEIF pictures (HEIC and AVIF when ImageMagick has their delegates).
  ff="ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=32x24:rate=5 -t 0.4"
  $ff -c:v libx264 -pix_fmt yuv420p clip.mp4
  $ff -c:v mpeg4 -movflags +faststart fast.mp4
  $ff -c:v mpeg4 clip.mov
  $ff -c:v mpeg4 -movflags +faststart fast.mov
  # Old QuickTime movies (no ftyp box): the movies above without it, their
  # chunk offsets moved down with the rest.
  python3 - <<'PY'
import struct
def without_ftyp(data):
    drop = struct.unpack('>I', data[:4])[0]
    out = bytearray(data[drop:])
    def walk(at, end):
        while at + 8 <= end:
            size, kind = struct.unpack('>I4s', out[at:at + 8])
            if size < 8 or size > end - at: return
            if kind in (b'moov', b'trak', b'mdia', b'minf', b'stbl'): walk(at + 8, at + size)
            if kind == b'stco':
                for i in range(struct.unpack('>I', out[at + 12:at + 16])[0]):
                    p = at + 16 + 4 * i
                    out[p:p + 4] = struct.pack('>I', struct.unpack('>I', out[p:p + 4])[0] - drop)
            at += size
    walk(0, len(out))
    return bytes(out)
open('old.mov', 'wb').write(without_ftyp(open('clip.mov', 'rb').read()))
open('oldfast.mov', 'wb').write(without_ftyp(open('fast.mov', 'rb').read()))
PY
  $ff -c:v mjpeg clip.avi
  convert p.ppm photo.heic || true
  convert p.ppm photo.avif || true
  # Raw files of the TIFF family: a CR2, ORF and RW2 header over a small TIFF
  # that a raw file's directories resemble; a RAF around a JPEG.
  convert p.ppm -compress none tiny.tif
  python3 - <<'PY'
import struct
t = open('tiny.tif', 'rb').read()
ifd = struct.unpack('<I', t[4:8])[0]
open('raw.cr2', 'wb').write(b'II*\0' + t[4:8] + b'CR\2\0' + t[12:])
open('raw.orf', 'wb').write(b'IIRO' + t[4:])
open('raw.rw2', 'wb').write(b'IIU\0' + t[4:])
# A Panasonic RW2 without a raw data length (StripByteCounts 0): the sensor's
# size, bits, raw format 4, the raw data's offset; one block of raw data.
def entry(tag, kind, value):
    v = struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value)
    return struct.pack('<HHI', tag, kind, 1) + v
raw_at = 8 + 2 + 8 * 12 + 4
rw2 = b'IIU\0' + struct.pack('<I', 8) + struct.pack('<H', 8) + entry(2, 3, 28) + entry(3, 3, 16) + \
    entry(10, 3, 12) + entry(45, 3, 4) + entry(0x111, 4, raw_at) + entry(0x116, 3, 16) + entry(0x117, 4, 0) + \
    entry(0x118, 4, raw_at) + struct.pack('<I', 0)
open('zero.rw2', 'wb').write(rw2 + bytes(range(256)) * 64)
j = open('jfif.jpg', 'rb').read()
h = bytearray(b'FUJIFILMCCD-RAW 0201FF383501' + b'X-T3'.ljust(32, b'\0') + bytes(48))
cfa = struct.pack('>IHHHH', 1, 0x100, 4, 16, 24)
h += struct.pack('>6I', 108, len(j), 108 + len(j), len(cfa), 108 + len(j) + len(cfa), 64)
open('raw.raf', 'wb').write(bytes(h) + j + cfa + bytes(64))
PY
)

# seed TARGET SELECTOR FILE...: each file behind one selector byte.
seed() {
  local target=$1 selector=$2
  shift 2
  mkdir -p "fuzz/corpus/$target"
  for f in "$@"; do
    { printf "\\x$selector"; cat "$work/$f"; } > "fuzz/corpus/$target/${f%.*}-$selector"
  done
}

rm -rf fuzz/corpus/picture_*
seed picture_jpeg_markers 00 jfif.jpg progressive.jpg exif.jpg
seed picture_measure_jpeg 04 jfif.jpg progressive.jpg exif.jpg
seed picture_measure_tiff 04 le.tif tiles.tif dated.tif
seed picture_measure_tiff 1c be.tif
seed picture_measure_png 04 a.png
seed picture_measure_gif 04 anim.gif
seed picture_measure_gif 14 old.gif
seed picture_measure_psd 04 rle.psd raw.psd thumb.psd
seed picture_measure_bmp 04 a.bmp
# The ISO media target picks the brand by the selector's high bits: 0x?4 with
# ? = 0 HEIC, 2 AVIF, 4 MP4, 5 MOV (picture_measure_iso_media.cpp).
[ -s "$work/photo.heic" ] && seed picture_measure_iso_media 04 photo.heic
[ -s "$work/photo.avif" ] && seed picture_measure_iso_media 24 photo.avif
seed picture_measure_iso_media 44 clip.mp4 fast.mp4
seed picture_measure_iso_media 54 clip.mov
# 0xC? is MOV too, without the ftyp box written over it: an old QuickTime movie.
seed picture_measure_iso_media c4 old.mov oldfast.mov
seed picture_measure_avi 04 clip.avi
seed picture_measure_raf 04 raw.raf
seed picture_measure_tiff_raw 04 raw.cr2
seed picture_measure_tiff_raw 14 raw.orf
seed picture_measure_tiff_raw 24 raw.rw2 zero.rw2
# The recognition of cluster contents: the first bytes of each kind of picture
# and of a few texts.
rm -rf fuzz/corpus/content_kind
mkdir -p fuzz/corpus/content_kind
for f in jfif.jpg le.tif be.tif a.png old.gif anim.gif rle.psd a.bmp clip.mp4 clip.mov old.mov oldfast.mov clip.avi raw.cr2 raw.orf raw.rw2 raw.raf; do
  head -c 64 "$work/$f" > "fuzz/corpus/content_kind/${f%.*}-${f##*.}"
done
printf '<html><head><title>a</title></head>' > fuzz/corpus/content_kind/html
printf '<?xml version="1.0"?><a/>' > fuzz/corpus/content_kind/xml
printf 'Plain text, a line of it.\r\n' > fuzz/corpus/content_kind/text
# The directory reader: byte order, the first IFD's offset, the TIFF data.
for f in le.tif be.tif dated.tif; do
  mkdir -p fuzz/corpus/picture_ifd_chain
  order=00
  [ "$(head -c 2 "$work/$f")" = "MM" ] && order=01
  { printf "\\x$order"; python3 -c "
import struct, sys
d = open(sys.argv[1], 'rb').read()
sys.stdout.buffer.write(struct.pack('<I', struct.unpack('>I' if d[:2] == b'MM' else '<I', d[4:8])[0]))" "$work/$f"
    cat "$work/$f"; } > "fuzz/corpus/picture_ifd_chain/${f%.*}"
done
# The thumbnail worker's input: a request header (kind, output form, length)
# before each picture, and a reply header of each output form.
rm -rf fuzz/corpus/thumbnail_worker_input
mkdir -p fuzz/corpus/thumbnail_worker_input
python3 - "$work" fuzz/corpus/thumbnail_worker_input <<'PY'
import struct, sys
work, out = sys.argv[1], sys.argv[2]
kinds = {'jfif.jpg': 7, 'progressive.jpg': 7, 'le.tif': 8, 'be.tif': 8, 'a.png': 9, 'anim.gif': 10, 'old.gif': 10,
         'a.bmp': 12}
for i, (name, kind) in enumerate(kinds.items()):
    data = open(f'{work}/{name}', 'rb').read()
    header = struct.pack('<IBBHQ', 0x71545A51, kind, 1 + i % 2, 0, len(data))
    open(f'{out}/request-{name}', 'wb').write(header + data)
open(f'{out}/reply-pixels', 'wb').write(struct.pack('<IIiiIIII', 0x72545A51, 0, 4000, 3000, 160, 120, 0, 57600))
open(f'{out}/reply-png', 'wb').write(struct.pack('<IIiiIIII', 0x72545A51, 0, 4000, 3000, 160, 90, 1, 5000))
PY
du -sh fuzz/corpus
