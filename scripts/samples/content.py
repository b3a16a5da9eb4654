#!/usr/bin/env python3
"""Writes deterministic file content for the sample volumes.

  content.py text SEED SIZE OUT     readable CR LF text lines naming SEED
  content.py binary SEED SIZE OUT   a SHA-256 counter stream keyed by SEED
  content.py crlf SEED SIZE OUT     the text, after an empty first line
  content.py zeros SEED SIZE OUT    SIZE zero bytes (SEED ignored)

The same arguments always give the same bytes.
"""
import hashlib
import sys


def text(seed: str, size: int) -> bytes:
    out = bytearray()
    n = 0
    words = ["recovery", "cluster", "volume", "record", "sector", "directory",
             "allocation", "table", "entry", "bitmap", "stream", "index"]
    while len(out) < size:
        w = " ".join(words[(n * 7 + i * 3) % len(words)] for i in range(6))
        out += f"{seed} line {n:05d}: {w}\r\n".encode("utf-8")
        n += 1
    return bytes(out[:size])


def binary(seed: str, size: int) -> bytes:
    out = bytearray()
    counter = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}:{counter}".encode("utf-8")).digest()
        counter += 1
    return bytes(out[:size])


def main() -> None:
    kind, seed, size, path = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    makers = {"text": text, "binary": binary, "zeros": lambda s, n: bytes(n),
              "crlf": lambda s, n: (b"\r\n" + text(s, n))[:n]}
    with open(path, "wb") as f:
        f.write(makers[kind](seed, size))


if __name__ == "__main__":
    main()
