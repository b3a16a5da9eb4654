#!/usr/bin/env python3
"""Makes the pictures of bench/picture_kinds_bench.sh into a folder.

  make_picture_kinds.py kinds|4g DIR

kinds: the newer kinds (HEIC, MP4, MOV with and without ftyp, 3GP, AVI, NEF,
DNG, CR2, ORF, RW2, ARW, PEF, RAF), a few of each over 10 MB; 4g: those and
JPEG (with EXIF, some of 15 to 25 MB), PNG, GIF, TIFF, BMP and PSD. The same
arguments make the same files (fixed seeds), but for the encoders' versions.
"""
import concurrent.futures
import os
import random
import struct
import subprocess
import sys

FF = ["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"]


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


def exif(path, make, model, when):
    sh("exiftool", "-q", "-overwrite_original", f"-Make={make}", f"-Model={model}", f"-DateTimeOriginal={when}", path)


def without_ftyp(data):
    """An ISO media file without its ftyp box, its chunk offsets moved down:
    an old QuickTime movie as written before ftyp."""
    drop = struct.unpack(">I", data[:4])[0]
    out = bytearray(data[drop:])

    def walk(at, end):
        while at + 8 <= end:
            size, kind = struct.unpack(">I4s", out[at:at + 8])
            if size < 8 or size > end - at:
                return
            if kind in (b"moov", b"trak", b"mdia", b"minf", b"stbl"):
                walk(at + 8, at + size)
            if kind == b"stco":
                for i in range(struct.unpack(">I", out[at + 12:at + 16])[0]):
                    p = at + 16 + 4 * i
                    out[p:p + 4] = struct.pack(">I", struct.unpack(">I", out[p:p + 4])[0] - drop)
            at += size

    walk(0, len(out))
    return bytes(out)


def raw_file(header, make, width, height, preview, raw_bytes, seed):
    """A little-endian TIFF-family raw file as cameras lay one out: IFD0 (size,
    CFA photometric, maker, one strip of raw data), IFD1 (the JPEG preview),
    the maker's text, the preview, the raw data."""
    header = bytearray(header)
    ifd0 = len(header)
    ifd1 = ifd0 + 2 + 6 * 12 + 4
    make_at = ifd1 + 2 + 2 * 12 + 4
    make_bytes = len(make) + 1
    preview_at = make_at + make_bytes + (make_bytes & 1)
    raw_at = preview_at + len(preview) + (len(preview) & 1)

    def entry(tag, kind, count, value):
        v = struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        return struct.pack("<HHI", tag, kind, count) + v

    header[4:8] = struct.pack("<I", ifd0)
    out = bytes(header) + struct.pack("<H", 6) + entry(256, 3, 1, width) + entry(257, 3, 1, height) + \
        entry(262, 3, 1, 32803) + entry(271, 2, make_bytes, make_at) + entry(273, 4, 1, raw_at) + \
        entry(279, 4, 1, raw_bytes) + struct.pack("<I", ifd1) + struct.pack("<H", 2) + \
        entry(513, 4, 1, preview_at) + entry(514, 4, 1, len(preview)) + struct.pack("<I", 0) + \
        make.encode() + bytes(1 + (make_bytes & 1)) + preview + bytes(len(preview) & 1)
    return out + random.Random(seed).randbytes(raw_bytes)


def raf_file(model, jpeg, width, height, cfa_bytes, seed):
    header = bytearray(b"FUJIFILMCCD-RAW 0201FF383501" + bytes(80))
    header[28:28 + len(model)] = model.encode()
    cfa_header = struct.pack(">IHHHH", 1, 0x100, 4, height, width)
    jpeg_at = 108
    cfa_header_at = jpeg_at + len(jpeg)
    cfa_at = cfa_header_at + len(cfa_header)
    header[84:108] = struct.pack(">6I", jpeg_at, len(jpeg), cfa_header_at, len(cfa_header), cfa_at, cfa_bytes)
    return bytes(header) + jpeg + cfa_header + random.Random(seed).randbytes(cfa_bytes)


def make_newer(d, jobs, big):
    """The newer kinds: n of each, `big` of them over 10 MB."""
    n = 0

    def name(stem, ext):
        nonlocal n
        n += 1
        return os.path.join(d, f"{stem}_{n:04d}.{ext}")

    noise = "nullsrc=s={s}:d={t},geq=lum='random(1)*255':cb=128:cr=128"
    for i in range(6):
        s = ["320x240", "640x480", "1280x720"][i % 3]
        f = name("VID", "MP4")
        jobs.append((FF + ["-f", "lavfi", "-i", f"testsrc=size={s}:rate={20 + i}", "-t", str(2 + i % 3), "-c:v", "libx264",
                           "-pix_fmt", "yuv420p", f],))
        f = name("MOV", "MOV")
        jobs.append((FF + ["-f", "lavfi", "-i", f"testsrc=size={s}:rate={20 + i}", "-t", str(1 + i % 3), "-c:v", "mpeg4", f],))
        f = name("CLP", "3GP")
        jobs.append((FF + ["-f", "lavfi", "-i", f"testsrc=size=176x144:rate={10 + i}", "-t", str(1 + i % 2), "-c:v", "h263",
                           f],))
        f = name("AVI", "AVI")
        jobs.append((FF + ["-f", "lavfi", "-i", f"testsrc=size={s}:rate={10 + i}", "-t", "2", "-c:v", "mjpeg", f],))
        f = name("IMG", "HEIC")
        jobs.append((["convert", "-seed", str(i + 1), "-size", ["640x480", "1600x1200", "2048x1536"][i % 3],
                      "plasma:fractal", "HEIC:" + f],))
    for i in range(big):
        # Noise of another size each time (the noise itself repeats).
        s = f"{640 + 16 * i}x480"
        f = name("BIG", "MP4")
        jobs.append((FF + ["-f", "lavfi", "-i", noise.format(s=s, t=3), "-c:v", "mpeg4", "-q:v", "1", f],))
        f = name("BIG", "AVI")
        jobs.append((FF + ["-f", "lavfi", "-i", noise.format(s=s, t=3), "-c:v", "mjpeg", "-q:v", "1", f],))
        f = name("BIG", "MOV")
        jobs.append((FF + ["-f", "lavfi", "-i", noise.format(s=s, t=3), "-c:v", "mpeg4", "-q:v", "1", f],))
        f = name("BIG", "HEIC")
        jobs.append((["convert", "-seed", str(i + 9), "-size", "3000x2400", "xc:", "+noise", "Random", "-quality",
                      "100", "HEIC:" + f],))
    return n


def finish_newer(d, big):
    """What needs the files made: old movies from some MOVs, exif for HEIC
    aside; raw files around previews."""
    movs = sorted(f for f in os.listdir(d) if f.endswith(".MOV"))
    # Two small ones and a large one lose their ftyp box.
    for i, f in enumerate([m for m in movs if m.startswith("MOV_")][:2] + [m for m in movs if m.startswith("BIG_")][:1]):
        data = open(os.path.join(d, f), "rb").read()
        open(os.path.join(d, f"OLD_{i:04d}.MOV"), "wb").write(without_ftyp(data))
    preview = os.path.join(d, "preview.tmp.jpg")
    raws = [("CR2", b"II*\0\0\0\0\0CR\x02\0\0\0\0\0", "Canon"), ("ORF", b"IIRO\0\0\0\0", "OLYMPUS"),
            ("RW2", b"IIU\0\0\0\0\0", "Panasonic"), ("ARW", b"II*\0\0\0\0\0", "SONY"),
            ("PEF", b"II*\0\0\0\0\0", "PENTAX")]
    for i in range(6 + big):
        large = i >= 6
        sh("convert", "-seed", str(40 + i), "-size", "1600x1200" if large else "640x480", "plasma:fractal",
           "-quality", "90", preview)
        exif(preview, "QUORVEL", "QZ-RAW", f"2021:03:{i % 28 + 1:02d} 12:00:00")
        jpeg = open(preview, "rb").read()
        # Even lengths, as a sensor's data of 12 or 16 bits is.
        raw_bytes = (12 << 20) + i * 4100 if large else 300_000 + i * 7920
        for ext, header, make in raws:
            data = raw_file(header, make, 4000, 3000, jpeg, raw_bytes, i * 31 + len(ext) * 7 + header[2])
            open(os.path.join(d, f"RAW_{i:04d}.{ext}"), "wb").write(data)
        open(os.path.join(d, f"RAW_{i:04d}.RAF"), "wb").write(raf_file("X-T3", jpeg, 4000, 3000, raw_bytes, i))
        # NEF and DNG as exiftool leaves them over an ImageMagick TIFF.
        tif = os.path.join(d, f"RAW_{i:04d}.NEF")
        sh("convert", "-seed", str(60 + i), "-size", "2400x1600" if large else "600x400", "plasma:fractal",
           "-compress", "none", "TIFF:" + tif)
        sh("exiftool", "-q", "-overwrite_original", "-Make=NIKON CORPORATION", "-Model=NIKON D70",
           "-PhotometricInterpretation#=32803", f"-DateTimeOriginal=2008:10:{i + 1:02d} 16:28:05", tif)
        dng = os.path.join(d, f"RAW_{i:04d}.DNG")
        sh("convert", "-seed", str(80 + i), "-size", "2400x1600" if large else "600x400", "plasma:fractal",
           "-compress", "none", "TIFF:" + dng)
        sh("exiftool", "-q", "-overwrite_original", "-Make=QUORVEL", "-Model=QZ-DNG", "-DNGVersion=1.4.0.0", dng)
    os.remove(preview)


def make_classic(d, jobs):
    """JPEG, PNG, GIF, TIFF, BMP, PSD: many of each, some JPEGs of 15 to 25 MB."""
    sizes = ["640x480", "1024x768", "1600x1200", "2048x1536", "3264x2448"]
    for i in range(160):
        jobs.append((["convert", "-seed", str(100 + i), "-size", sizes[i % 5], "plasma:fractal", "-quality", "92",
                      os.path.join(d, f"IMG_{i:04d}.JPG")],))
    for i in range(4):
        jobs.append((["convert", "-seed", str(300 + i), "-size", "4000x3000", "xc:", "+noise", "Random",
                      "-quality", "97", os.path.join(d, f"BIG_{i:04d}.JPG")],))
    for kind, ext, count in (("PNG", "PNG", 24), ("GIF", "GIF", 16), ("TIFF", "TIF", 16), ("BMP3", "BMP", 16),
                             ("PSD", "PSD", 16)):
        for i in range(count):
            jobs.append((["convert", "-seed", str(400 + i), "-size", sizes[i % 3], "plasma:fractal", "-depth", "8",
                          "-strip", f"{kind}:" + os.path.join(d, f"PIC_{i:04d}.{ext}")],))


def main():
    card, d = sys.argv[1], sys.argv[2]
    os.makedirs(d, exist_ok=True)
    jobs = []
    make_newer(d, jobs, big=2)
    if card == "4g":
        make_classic(d, jobs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        for done in [pool.submit(sh, *job[0]) for job in jobs]:
            done.result()
    finish_newer(d, big=2)
    if card == "4g":
        for i, f in enumerate(sorted(f for f in os.listdir(d) if f.endswith(".JPG"))):
            if i % 3 != 2:
                exif(os.path.join(d, f), ["NIKON CORPORATION", "Canon", "Apple"][i % 3],
                     ["NIKON D70", "Canon EOS 5D", "iPhone 12"][i % 3], f"2019:06:{i % 28 + 1:02d} 09:30:00")


if __name__ == "__main__":
    main()
