#!/usr/bin/python3
"""Reads the version record out of a built program and checks it.

    read_version_record.py OBJCOPY PROGRAM

Takes the bytes of the program's kelvara_version section with
`objcopy -O binary --only-section=kelvara_version` and walks them as a
VS_VERSION_INFO record, without the program's own reader: every node is
wLength, wValueLength, wType (16-bit little-endian), a NUL-terminated UTF-16LE
key, padding to 4 bytes, the value, and the children, each on a 4-byte
boundary; a node's length ends exactly at its value or last child. Then
compares what it found with the values the record must carry. Exits 1 with a
line per problem.
"""

import os
import struct
import subprocess
import sys
import tempfile

SECTION = "kelvara_version"

EXPECTED_STRINGS = [
    ("CompanyName", "Kelvara"),
    ("FileDescription", "MIVOLT - Finds Kelvara I/O modules on the network and helps debug them"),
    ("InternalName", "qarnu / mivolt"),
    ("LegalCopyright", "Copyright (C) 2026 Kelvara"),
    ("LegalTrademarks", "MIVOLT is a trademark of Kelvara"),
    ("ProductName", "mivolt"),
    ("Comments", ""),
    ("FileVersion", "0.9.14.66"),
    ("OriginalFilename", ""),
    ("ProductVersion", ""),
]


class Damaged(Exception):
    pass


def align4(n):
    return (n + 3) & ~3


class Node:
    def __init__(self, data, start, limit):
        if start % 4:
            raise Damaged(f"node at {start} is not on a 4-byte boundary")
        if limit - start < 6:
            raise Damaged(f"no room for a node header at {start}")
        self.start = start
        self.length, self.value_length, self.type = struct.unpack_from("<HHH", data, start)
        self.end = start + self.length
        if self.length < 6 or self.length % 2 or self.end > limit:
            raise Damaged(f"node at {start}: length {self.length} does not fit ({limit - start} bytes left)")
        if self.type not in (0, 1):
            raise Damaged(f"node at {start}: type {self.type}")
        units = []
        p = start + 6
        while True:
            if p + 2 > self.end:
                raise Damaged(f"node at {start}: key has no NUL")
            (unit,) = struct.unpack_from("<H", data, p)
            p += 2
            if unit == 0:
                break
            units.append(unit)
        self.key = struct.pack(f"<{len(units)}H", *units).decode("utf-16-le")
        self.value_start = align4(p)
        size = self.value_length * 2 if self.type == 1 else self.value_length
        self.value_end = self.value_start + size
        if self.value_end > self.end:
            raise Damaged(f"node {self.key!r}: value runs past the node's end")
        self.value = bytes(data[self.value_start:self.value_end])
        self.children = []
        p = self.value_end
        while p < self.end:
            child = Node(data, align4(p), self.end)
            self.children.append(child)
            p = child.end
        if p != self.end:
            raise Damaged(f"node {self.key!r}: children end at {p}, node at {self.end}")

    def text(self):
        if self.type != 1:
            raise Damaged(f"node {self.key!r} is not text")
        raw = self.value.decode("utf-16-le")
        return raw.split("\0", 1)[0]


def section_bytes(objcopy, program):
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "section.bin")
        subprocess.run([objcopy, "-O", "binary", f"--only-section={SECTION}", program, out], check=True)
        with open(out, "rb") as f:
            return f.read()


def check(data):
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append(f"{what}: {got!r}, expected {want!r}")

    if len(data) < 6:
        return [f"section {SECTION} holds {len(data)} bytes"]
    root = Node(data, 0, len(data))
    expect("root key", root.key, "VS_VERSION_INFO")
    expect("root type", root.type, 0)
    expect("fixed part size", root.value_length, 52)
    if len(root.value) == 52:
        f = struct.unpack("<13I", root.value)
        expect("signature", hex(f[0]), "0xfeef04bd")
        expect("structure version", hex(f[1]), "0x10000")
        version = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        expect("file version", version(f[2], f[3]), (0, 9, 14, 66))
        expect("product version", version(f[4], f[5]), (0, 0, 0, 0))
        expect("flags mask", f[6], 0x3F)
        expect("flags", f[7], 2)
        expect("operating system", hex(f[8]), "0x40004")
        expect("file type", f[9], 1)
        expect("subtype", f[10], 0)
        expect("date", (f[11], f[12]), (0, 0))
    expect("root children", [c.key for c in root.children], ["StringFileInfo", "VarFileInfo"])

    for child in root.children:
        expect(f"{child.key} type", child.type, 1)
        expect(f"{child.key} value length", child.value_length, 0)
        if child.key == "StringFileInfo":
            expect("string tables", [t.key for t in child.children], ["040904E4"])
            for table in child.children:
                expect("table type", table.type, 1)
                expect("table value length", table.value_length, 0)
                strings = []
                for s in table.children:
                    expect(f"{s.key} type", s.type, 1)
                    expect(f"{s.key} ends with its value", s.value_end, s.end)
                    # Every value is written with its closing NUL.
                    expect(f"{s.key} closing NUL", s.value[-2:], b"\0\0")
                    strings.append((s.key, s.text()))
                    if not s.text().isascii():
                        problems.append(f"{s.key}: not ASCII")
                expect("strings", strings, EXPECTED_STRINGS)
        elif child.key == "VarFileInfo":
            expect("vars", [v.key for v in child.children], ["Translation"])
            for var in child.children:
                expect("Translation type", var.type, 0)
                expect("Translation", var.value, struct.pack("<HH", 0x0409, 0x04E4))
    return problems


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    data = section_bytes(sys.argv[1], sys.argv[2])
    try:
        problems = check(data)
    except Damaged as e:
        problems = [f"damaged record: {e}"]
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{sys.argv[2]}: version record of {struct.unpack_from('<H', data)[0]} bytes checked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
