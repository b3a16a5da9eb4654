#!/usr/bin/env python3
"""Adds what ImageMagick does not write to the sample pictures.

  pictures.py exif IN OUT first|after-jfif DATETIME MAKE MODEL
      An APP1 EXIF segment (IFD0 with Make, Model, DateTime and an EXIF IFD
      with DateTimeOriginal and the pixel dimensions) put in the JPEG IN:
      'first' replaces the JFIF APP0 segment so that the file begins
      FF D8 FF E1; 'after-jfif' puts it right after the 16-byte JFIF segment.
      DATETIME is "YYYY:MM:DD HH:MM:SS".
  pictures.py psd-name IN OUT NAME
      A slices resource (1050, version 6) naming the document NAME added to
      the image resources of the Photoshop file IN.
  pictures.py psd-thumbnail IN OUT JPEG
      A thumbnail resource (1036) holding the JFIF picture JPEG added to the
      image resources of the Photoshop file IN.
"""
import struct
import sys


def jpeg_size(jpeg: bytes) -> tuple:
    pos = 2
    while pos + 4 <= len(jpeg):
        marker = jpeg[pos + 1]
        length, = struct.unpack_from(">H", jpeg, pos + 2)
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack_from(">HH", jpeg, pos + 5)
            return width, height
        pos += 2 + length
    raise SystemExit("no frame header")


def tiff_block(make: str, model: str, when: str, width: int, height: int) -> bytes:
    """A little-endian TIFF header with IFD0 and an EXIF IFD."""
    texts = [make.encode() + b"\0", model.encode() + b"\0", when.encode() + b"\0"]
    ifd0_at = 8
    ifd0_len = 2 + 4 * 12 + 4
    exif_at = ifd0_at + ifd0_len
    exif_len = 2 + 3 * 12 + 4
    data_at = exif_at + exif_len
    offsets = []
    data = b""
    for t in texts + [when.encode() + b"\0"]:
        offsets.append(data_at + len(data))
        data += t + (b"\0" if len(t) % 2 else b"")
    out = b"II*\0" + struct.pack("<I", ifd0_at)
    out += struct.pack("<H", 4)
    out += struct.pack("<HHII", 0x010F, 2, len(texts[0]), offsets[0])
    out += struct.pack("<HHII", 0x0110, 2, len(texts[1]), offsets[1])
    out += struct.pack("<HHII", 0x0132, 2, len(texts[2]), offsets[2])
    out += struct.pack("<HHII", 0x8769, 4, 1, exif_at)
    out += struct.pack("<I", 0)
    out += struct.pack("<H", 3)
    out += struct.pack("<HHII", 0x9003, 2, len(texts[2]), offsets[3])
    out += struct.pack("<HHII", 0xA002, 4, 1, width)
    out += struct.pack("<HHII", 0xA003, 4, 1, height)
    out += struct.pack("<I", 0)
    assert len(out) == data_at
    return out + data


def exif(src: str, dst: str, mode: str, when: str, make: str, model: str) -> None:
    jpeg = open(src, "rb").read()
    if jpeg[:4] != b"\xff\xd8\xff\xe0" or jpeg[6:11] != b"JFIF\0":
        raise SystemExit("expected a JFIF JPEG")
    app0_end = 4 + struct.unpack_from(">H", jpeg, 4)[0]
    width, height = jpeg_size(jpeg)
    payload = b"Exif\0\0" + tiff_block(make, model, when, width, height)
    app1 = b"\xff\xe1" + struct.pack(">H", 2 + len(payload)) + payload
    if mode == "first":
        out = jpeg[:2] + app1 + jpeg[app0_end:]
    else:
        out = jpeg[:app0_end] + app1 + jpeg[app0_end:]
    open(dst, "wb").write(out)


def psd_name(src: str, dst: str, name: str) -> None:
    psd = bytearray(open(src, "rb").read())
    if psd[:6] != b"8BPS\0\1":
        raise SystemExit("expected a Photoshop file")
    height, width = struct.unpack_from(">II", psd, 14)
    resources_at = 30 + struct.unpack_from(">I", psd, 26)[0]
    section_len, = struct.unpack_from(">I", psd, resources_at)
    units = name.encode("utf-16-be")
    data = struct.pack(">I", 6) + struct.pack(">IIII", 0, 0, height, width)
    data += struct.pack(">I", len(units) // 2) + units + struct.pack(">I", 0)
    block = b"8BIM" + struct.pack(">H", 1050) + b"\0\0" + struct.pack(">I", len(data)) + data
    if len(block) % 2:
        block += b"\0"
    struct.pack_into(">I", psd, resources_at, section_len + len(block))
    at = resources_at + 4 + section_len
    psd[at:at] = block
    open(dst, "wb").write(bytes(psd))


def add_resource(psd: bytearray, block: bytes) -> None:
    resources_at = 30 + struct.unpack_from(">I", psd, 26)[0]
    section_len, = struct.unpack_from(">I", psd, resources_at)
    if len(block) % 2:
        block += b"\0"
    struct.pack_into(">I", psd, resources_at, section_len + len(block))
    at = resources_at + 4 + section_len
    psd[at:at] = block


def psd_thumbnail(src: str, dst: str, jpeg_path: str) -> None:
    psd = bytearray(open(src, "rb").read())
    if psd[:6] != b"8BPS\0\1":
        raise SystemExit("expected a Photoshop file")
    jpeg = open(jpeg_path, "rb").read()
    width, height = jpeg_size(jpeg)
    row = (width * 24 + 31) // 32 * 4
    header = struct.pack(">IIIIIIHH", 1, width, height, row, row * height, len(jpeg), 24, 1)
    data = header + jpeg
    add_resource(psd, b"8BIM" + struct.pack(">H", 1036) + b"\0\0" + struct.pack(">I", len(data)) + data)
    open(dst, "wb").write(bytes(psd))


def main() -> None:
    if sys.argv[1] == "exif":
        exif(*sys.argv[2:8])
    elif sys.argv[1] == "psd-name":
        psd_name(*sys.argv[2:5])
    elif sys.argv[1] == "psd-thumbnail":
        psd_thumbnail(*sys.argv[2:5])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
