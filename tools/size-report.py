#!/usr/bin/env python3
"""Prints what a Windows executable's bytes are made of: each group of sections, the
symbol table and headers, and the carried player (resource BIN 135) inside the resources.

Usage: tools/size-report.py EXE [PLAYER_FILE]
PLAYER_FILE is the player the executable carries; its size is counted out of the
resources to give the runtime's own size.
"""
import os
import struct
import sys

GROUPS = [  # (label, section names or prefixes ending in "*")
    ("code (.text)", [".text"]),
    ("read-only data (.rdata)", [".rdata"]),
    ("unwind tables (.eh_frame)", [".eh_frame"]),
    ("data (.data, .bss, .tls, .CRT)", [".data", ".bss", ".tls", ".CRT"]),
    ("imports, relocations (.idata, .reloc)", [".idata", ".reloc"]),
    ("resources (.rsrc)", [".rsrc"]),
    ("debug sections (.debug_*)", [".debug_*"]),
]


def sections(image):
    """[(name, raw size)] of a PE image, long names resolved through the COFF string table."""
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE image")
    count, = struct.unpack_from("<H", image, pe + 6)
    symbols, symbol_count = struct.unpack_from("<II", image, pe + 12)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    strings = symbols + symbol_count * 18
    table = pe + 24 + optional_size
    out = []
    for i in range(count):
        raw_name, = struct.unpack_from("8s", image, table + i * 40)
        raw_size, = struct.unpack_from("<I", image, table + i * 40 + 16)
        name = raw_name.rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and symbols:
            at = strings + int(name[1:])
            name = image[at:image.index(b"\0", at)].decode("latin-1")
        out.append((name, raw_size))
    return out


def group_of(name):
    for label, names in GROUPS:
        for pattern in names:
            if name == pattern or (pattern.endswith("*") and name.startswith(pattern[:-1])):
                return label
    return "other sections"


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    path = sys.argv[1]
    with open(path, "rb") as f:
        image = f.read()
    totals = {}
    for name, size in sections(image):
        label = group_of(name)
        totals[label] = totals.get(label, 0) + size
    player = os.path.getsize(sys.argv[2]) if len(sys.argv) > 2 and os.path.exists(sys.argv[2]) else 0
    print(f"{os.path.basename(path)}: {len(image):,} bytes")
    for label in [g[0] for g in GROUPS] + ["other sections"]:
        if label in totals:
            note = f"   (carried player {player:,})" if label.startswith("resources") and player else ""
            print(f"  {label:<40}{totals[label]:>12,}{note}")
    print(f"  {'headers, symbols, alignment':<40}{len(image) - sum(totals.values()):>12,}")
    own = len(image) - player
    print(f"  {'without the carried player':<40}{own:>12,}   ({own / 1048576:.2f} MiB)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
