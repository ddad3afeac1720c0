#!/usr/bin/env python3
"""Writes hostile release archives for the install and repair tests, and one good archive.

usage: hostile_archives.py OUTPUT_FOLDER OUTSIDE_FOLDER

OUTSIDE_FOLDER is where the links of the archives point: a folder the tests watch stay untouched. The
output holds one archive per case and "cases.json", a list of {"name", "file", "refusal"}: refusal is
"plain" (the inspection's or the unpacking's refusal of an archive that is not a plain one), "tool"
(unzip cannot read it at all), "unpack" (unzip stops with an error), "game" (the instance description
is not one of a supported game), "syntax" (the description is not JSON: the parser's error as is) or "installed" for the one good archive. Python's zipfile writes what it
can; everything it cannot (extra fields, lying sizes, ZIP64 records, broken directories, names with NUL
bytes) is written record by record here.
"""

import functools
import io
import json
import os
import struct
import sys
import zipfile
import zlib

# The instance description of a Minecraft 1.20.1 pack without Forge, as the release ships it.
INSTANCE = (b'{"components":[{"uid":"org.lwjgl3","version":"3.3.1"},'
            b'{"uid":"net.minecraft","version":"1.20.1"}],"formatVersion":1}')
ROOT = "Belqar/"
BASE = [
    (ROOT + "mmc-pack.json", INSTANCE),
    (ROOT + "instance.cfg", b"InstanceType=OneSix\nname=Belqar\n"),
    (ROOT + ".minecraft/mods/a.jar", b"mod a"),
]

S_IFREG, S_IFDIR, S_IFLNK = 0o100000, 0o040000, 0o120000
S_IFBLK, S_IFCHR, S_IFIFO, S_IFSOCK = 0o060000, 0o020000, 0o010000, 0o140000
UNIX, FAT = 3, 0


class Entry:
    """One entry as the records declare it; every field may lie."""

    def __init__(self, name, data=b"", mode=S_IFREG | 0o644, **fields):
        self.name = name.encode() if isinstance(name, str) else name
        self.data = data
        self.mode = mode
        self.host = fields.get("host", UNIX)
        self.flags = fields.get("flags", 0x800 if any(b >= 0x80 for b in self.name) else 0)
        self.extra = fields.get("extra", b"")
        # Raw deflate data and the size it inflates to, instead of `data` stored.
        self.deflated = fields.get("deflated")
        self.real_size = fields.get("real_size", len(data))
        self.crc = fields.get("crc", zlib.crc32(data) if self.deflated is None else 0)
        self.declared = fields.get("declared")
        self.zip64 = fields.get("zip64", False)
        # A size of 0xFFFFFFFF written as is, with no ZIP64 field to give the real one.
        self.no_zip64 = fields.get("no_zip64", False)
        self.local_name = fields.get("local_name", self.name)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v & 0xFFFFFFFF)


def u64(v):
    return struct.pack("<Q", v & 0xFFFFFFFFFFFFFFFF)


def raw_zip(entries, comment=b"", end_entries=None, directory_offset_shift=0, before=b"", after=b"",
            shared_local=False):
    """A ZIP written record by record: local headers and data, the central directory, ZIP64 end
    records when any entry needs them, and the end record."""
    out = io.BytesIO()
    out.write(before)
    directory = io.BytesIO()
    offsets = []
    needs_zip64 = False
    for index, e in enumerate(entries):
        payload = e.data if e.deflated is None else e.deflated
        method = 0 if e.deflated is None else 8
        size = e.declared if e.declared is not None else e.real_size
        zip64 = e.zip64 or (size >= 0xFFFFFFFF and not e.no_zip64)
        needs_zip64 |= zip64
        z64 = (u16(1) + u16(16) + u64(size) + u64(len(payload))) if zip64 else b""
        extra = z64 + e.extra
        version = 45 if zip64 else 20
        csize = 0xFFFFFFFF if zip64 else len(payload)
        usize = 0xFFFFFFFF if zip64 else size
        if shared_local and index > 0:
            offset = offsets[0]
        else:
            offset = out.tell() - len(before)
            out.write(u32(0x04034B50) + u16(version) + u16(e.flags) + u16(method) + u16(0) + u16(0x5821) +
                      u32(e.crc) + u32(csize) + u32(usize) + u16(len(e.local_name)) + u16(len(extra)) +
                      e.local_name + extra + payload)
        offsets.append(offset)
        directory.write(u32(0x02014B50) + u16((e.host << 8) | version) + u16(version) + u16(e.flags) +
                        u16(method) + u16(0) + u16(0x5821) + u32(e.crc) + u32(csize) + u32(usize) +
                        u16(len(e.name)) + u16(len(extra)) + u16(0) + u16(0) + u16(0) + u32(e.mode << 16) +
                        u32(offset) + e.name + extra)
    start = out.tell() - len(before) + directory_offset_shift
    central = directory.getvalue()
    out.write(central)
    count = len(entries) if end_entries is None else end_entries
    if needs_zip64:
        zip64_end = out.tell() - len(before)
        out.write(u32(0x06064B50) + u64(44) + u16(45) + u16(45) + u32(0) + u32(0) + u64(count) + u64(count) +
                  u64(len(central)) + u64(start))
        out.write(u32(0x07064B50) + u32(0) + u64(zip64_end) + u32(1))
    out.write(u32(0x06054B50) + u16(0) + u16(0) + u16(min(count, 0xFFFF)) + u16(min(count, 0xFFFF)) +
              u32(len(central)) + u32(start) + u16(len(comment)) + comment)
    out.write(after)
    return out.getvalue()


def base_entries(extra=(), replace=None):
    entries = [Entry(n, d) for n, d in BASE if replace is None or n not in replace]
    return entries + list(extra)


def with_pack(*extra):
    return raw_zip(base_entries(extra))


def asi(mode, link=b""):
    """The "ASi" Unix extra field: CRC, mode, link size, uid, gid, link target."""
    body = u16(mode) + u32(len(link)) + u16(0) + u16(0) + link
    return u16(0x756E) + u16(4 + len(body)) + u32(zlib.crc32(body)) + body


def pkware_unix(link):
    body = u32(0) + u32(0) + u16(0) + u16(0) + link
    return u16(0x000D) + u16(len(body)) + body


def unicode_path(stored, name):
    body = b"\x01" + u32(zlib.crc32(stored)) + name
    return u16(0x7075) + u16(len(body)) + body


class BitWriter:
    def __init__(self):
        self.bits = bytearray()
        self.count = 0
        self.tail = 0

    def put(self, bit):
        if self.count % 8 == 0:
            self.bits.append(0)
        if bit:
            self.bits[-1] |= 1 << (self.count % 8)
        self.count += 1

    def field(self, value, n):
        for i in range(n):
            self.put((value >> i) & 1)

    def code(self, value, n):
        for i in range(n - 1, -1, -1):
            self.put((value >> i) & 1)

    def zero_bits(self, n):
        # Whole zero bytes are appended at once: gigabytes of zeros take megabytes here.
        while n and self.count % 8:
            self.put(0)
            n -= 1
        self.bits.extend(bytes(n // 8))
        self.count += (n // 8) * 8
        for _ in range(n % 8):
            self.put(0)


@functools.lru_cache(maxsize=None)
def deflated_zeros(count):
    """Deflate data for `count` zero bytes at about 2 bits per 258 bytes: one dynamic block whose
    length code 285 and distance code 0 are both one bit long."""
    w = BitWriter()
    w.field(1, 1)
    w.field(2, 2)
    w.field(29, 5)
    w.field(1, 5)
    w.field(14, 4)
    for symbol in (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1):
        w.field(1 if symbol == 18 else 2 if symbol in (1, 2) else 0, 3)

    def zero_run(run):
        w.code(0, 1)
        w.field(run - 11, 7)

    w.code(3, 2)          # literal 0: length 2
    zero_run(138)
    zero_run(117)
    w.code(3, 2)          # 256: length 2
    zero_run(28)
    w.code(2, 2)          # 285: length 1
    w.code(2, 2)          # distance 0: length 1
    w.code(2, 2)          # distance 1: length 1
    w.code(2, 2)          # the first zero as a literal
    rest = count - 1
    w.zero_bits(2 * (rest // 258))
    for _ in range(rest % 258):
        w.code(2, 2)
    w.code(3, 2)          # end of block
    return bytes(w.bits)


@functools.lru_cache(maxsize=None)
def crc_of_zeros(count):
    """CRC-32 of `count` zero bytes without reading them: zero input is a linear map on the register,
    squared once per bit of the count."""
    def times(matrix, vector):
        total, i = 0, 0
        while vector:
            if vector & 1:
                total ^= matrix[i]
            vector >>= 1
            i += 1
        return total

    def square(matrix):
        return [times(matrix, matrix[i]) for i in range(32)]

    step = [0xEDB88320] + [1 << (i - 1) for i in range(1, 32)]
    for _ in range(3):
        step = square(step)
    crc = 0xFFFFFFFF
    while count:
        if count & 1:
            crc = times(step, crc)
        count >>= 1
        step = square(step)
    return crc ^ 0xFFFFFFFF


def zeros_entry(name, count, declared=None):
    return Entry(name, deflated=deflated_zeros(count), real_size=count, crc=crc_of_zeros(count),
                 declared=declared)


def python_zip(names):
    """An archive written by Python's zipfile: names ending in "/" are folders."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as archive:
        for name in names:
            if name.endswith("/"):
                info = zipfile.ZipInfo(name)
                info.external_attr = (S_IFDIR | 0o755) << 16
                archive.writestr(info, b"")
            else:
                archive.writestr(name, INSTANCE if name.endswith("mmc-pack.json") else b"x")
    return out.getvalue()


def pack_with(*names):
    return python_zip([n for n, _ in BASE] + list(names))


def cases(outside):
    target = outside.encode()
    good = raw_zip(base_entries())
    many = [Entry(ROOT + "mmc-pack.json", INSTANCE)] + [
        Entry(ROOT + ".minecraft/mods/m%05d.jar" % i, b"") for i in range(1, 30_001)]
    # Just under the real limit per entry, so only the sum of 29,000 honest entries passes it.
    honest_each = 280_000
    honest_many = base_entries([zeros_entry(ROOT + "w/%05d.bin" % i, honest_each) for i in range(29_000)])
    lying_spread = base_entries([zeros_entry(ROOT + "w/%03d.bin" % i, 1 << 20, declared=10) for i in range(200)])
    deep = ROOT + "d/" * 3000 + "x"

    yield "good", good, "installed"

    # Names that leave the staging folder.
    yield "traversal", with_pack(Entry(ROOT + "../../escaped.txt", b"x")), "plain"
    yield "traversal-at-the-start", with_pack(Entry("../escaped.txt", b"x")), "plain"
    yield "traversal-by-python", pack_with(ROOT + "mods/../../../escaped.txt"), "plain"
    yield "absolute", with_pack(Entry("/tmp/escaped.txt", b"x")), "plain"
    yield "absolute-inside", with_pack(Entry(ROOT + "/etc/passwd", b"x")), "plain"
    yield "backslash-traversal", with_pack(Entry(ROOT + "..\\..\\escaped.txt", b"x")), "plain"
    yield "backslash", with_pack(Entry(ROOT + "mods\\a.jar", b"x")), "plain"
    yield "dot-piece", with_pack(Entry(ROOT + "./a.jar", b"x")), "plain"
    yield "empty-piece", with_pack(Entry(ROOT + "mods//a.jar", b"x")), "plain"
    yield "a-very-deep-path", with_pack(Entry(deep, b"x")), "tool"

    # Bytes that cut or disguise names.
    for what, byte in (("tab", b"\t"), ("line-feed", b"\n"), ("carriage-return", b"\r"), ("control", b"\x01"),
                       ("escape", b"\x1b[31m"), ("delete", b"\x7f"), ("nul", b"\x00")):
        yield "byte-" + what, with_pack(Entry(ROOT.encode() + b"mods/a" + byte + b"b.jar", b"x")), "plain"
    yield "nul-hiding-a-traversal", with_pack(Entry(ROOT.encode() + b"a\x00/../../escaped.txt", b"x")), "plain"
    yield "nul-cutting-to-the-description", raw_zip(
        base_entries([Entry(ROOT.encode() + b"mmc-pack.json\x00.txt", INSTANCE)])), "plain"
    yield "unicode-path-field-that-climbs", with_pack(
        Entry(ROOT + "harmless.txt", b"x", extra=unicode_path(b"Belqar/harmless.txt", b"../../escaped.txt"))), "plain"
    yield "unicode-path-field-renaming", with_pack(
        Entry(ROOT + "harmless.txt", b"x", extra=unicode_path(b"Belqar/harmless.txt", b"Belqar/other.txt"))), "plain"

    # Twins on a case-insensitive, normalisation-insensitive disk.
    yield "case-twins", pack_with(ROOT + "mods/A.jar", ROOT + "mods/a.jar"), "plain"
    yield "case-twin-folders", pack_with(ROOT + "Mods/a.jar", ROOT + "mods/b.jar"), "plain"
    yield "cyrillic-case-twins", pack_with(ROOT + "Мод.jar", ROOT + "мод.jar"), "plain"
    yield "nfc-twins", pack_with(ROOT + "\u00e9.jar", ROOT + "e\u0301.jar"), "plain"
    yield "kelvin-sign-twins", pack_with(ROOT + "mods/\u212aelvin.jar", ROOT + "mods/kelvin.jar"), "plain"
    yield "twins-in-case-and-form", pack_with(ROOT + "\u00c9.jar", ROOT + "e\u0301.jar"), "plain"
    yield "the-same-name-twice", with_pack(Entry(ROOT + "mods/b.jar", b"1"), Entry(ROOT + "mods/b.jar", b"2")), "plain"
    yield "folder-and-file-of-one-name", with_pack(
        Entry(ROOT + "z/", mode=S_IFDIR | 0o755), Entry(ROOT + "z", b"x")), "plain"
    yield "file-and-folder-below-it", with_pack(Entry(ROOT + "x/y", b"x"), Entry(ROOT + "x", b"x")), "plain"

    # Not exactly one description, or content outside its folder.
    yield "two-descriptions", pack_with("mmc-pack.json"), "plain"
    yield "descriptions-in-two-folders", pack_with("Other/mmc-pack.json"), "plain"
    yield "no-description", python_zip([ROOT + "instance.cfg", ROOT + ".minecraft/mods/a.jar"]), "plain"
    yield "description-in-capitals", python_zip([ROOT + "MMC-PACK.JSON", ROOT + "instance.cfg"]), "plain"
    yield "description-as-a-folder", python_zip([ROOT + "mmc-pack.json/", ROOT + "instance.cfg"]), "plain"
    yield "description-three-deep", python_zip([ROOT + "sub/mmc-pack.json"]), "plain"
    yield "description-not-json", raw_zip(base_entries([Entry(ROOT + "mmc-pack.json", b'{"components": [1e999')],
                                                       replace={ROOT + "mmc-pack.json"})), "syntax"
    yield "description-nested-deep", raw_zip(base_entries(
        [Entry(ROOT + "mmc-pack.json", b'{"components":' + b"[" * 100_000 + b"]" * 100_000 + b"}")],
        replace={ROOT + "mmc-pack.json"})), "game"
    yield "a-file-beside-the-folder", pack_with("readme.txt"), "plain"
    yield "a-folder-named-like-the-root", pack_with("Belqar2/a.jar"), "plain"

    # Links and special files, however they are declared.
    yield "link-to-outside", with_pack(Entry(ROOT + ".minecraft/saves", target, mode=S_IFLNK | 0o777)), "plain"
    yield "relative-link-out", with_pack(Entry(ROOT + "up", b"../../../..", mode=S_IFLNK | 0o777)), "plain"
    yield "link-then-file-through-it", with_pack(
        Entry(ROOT + "l", target, mode=S_IFLNK | 0o777), Entry(ROOT + "l/escaped.txt", b"x")), "plain"
    yield "link-in-the-extra-field", with_pack(
        Entry(ROOT + ".minecraft/saves", target, mode=0, extra=asi(S_IFLNK | 0o777, target))), "plain"
    yield "link-in-the-extra-field-no-target", with_pack(
        Entry(ROOT + "mods/x.jar", target, mode=0, extra=asi(S_IFLNK | 0o777))), "plain"
    yield "mod-linked-to-a-system-file", with_pack(
        Entry(ROOT + ".minecraft/mods/b.jar", b"/etc/passwd", mode=0, extra=asi(S_IFLNK | 0o777, b"/etc/passwd"))), "plain"
    yield "link-in-pkware-unix-field", with_pack(Entry(ROOT + "p", b"x", mode=0, extra=pkware_unix(target))), "plain"
    yield "link-in-fat-attributes", with_pack(
        Entry(ROOT + "fat", target, mode=S_IFLNK | 0o777, host=FAT)), "plain"
    yield "link-in-the-resource-forks", with_pack(Entry("__MACOSX/Belqar/._x", target, mode=S_IFLNK | 0o777)), "plain"
    yield "block-device", with_pack(Entry(ROOT + "disk", mode=S_IFBLK | 0o644)), "plain"
    yield "character-device", with_pack(Entry(ROOT + "tty", mode=S_IFCHR | 0o644)), "plain"
    yield "fifo", with_pack(Entry(ROOT + "fifo", mode=S_IFIFO | 0o644)), "plain"
    yield "fifo-in-the-extra-field", with_pack(Entry(ROOT + "fifo", mode=0, extra=asi(S_IFIFO | 0o644))), "plain"
    yield "socket", with_pack(Entry(ROOT + "socket", mode=S_IFSOCK | 0o755)), "plain"
    yield "unknown-type", with_pack(Entry(ROOT + "odd", b"x", mode=0o170644)), "plain"
    yield "folder-type-on-a-file-name", with_pack(Entry(ROOT + "mods", mode=S_IFDIR | 0o755)), "plain"
    yield "encrypted-entry", with_pack(Entry(ROOT + "secret.txt", b"x", flags=1)), "plain"

    # Sizes, honest and lying.
    yield "30001-entries", raw_zip(many), "plain"
    yield "honest-bomb-8-gb", raw_zip(base_entries([zeros_entry(ROOT + "world.bin", 8_000_000_000)])), "plain"
    yield "honest-bomb-many-entries", raw_zip(honest_many), "plain"
    yield "honest-bomb-over-the-test-limit", raw_zip(base_entries([zeros_entry(ROOT + "w.bin", 100 << 20)])), "plain"
    yield "lying-bomb", raw_zip(base_entries([zeros_entry(ROOT + "world.bin", 3 << 30, declared=1119)])), "plain"
    yield "lying-bomb-spread", raw_zip(lying_spread), "plain"
    yield "zip64-sizes-that-wrap", raw_zip(base_entries([
        Entry(ROOT + "a", b"x", declared=1 << 63), Entry(ROOT + "b", b"x", declared=1 << 63)])), "plain"
    yield "zip64-size-at-the-maximum", raw_zip(base_entries([
        Entry(ROOT + "a", b"x", declared=(1 << 64) - 1), Entry(ROOT + "b", b"x", declared=2)])), "plain"
    yield "size-marker-without-zip64", with_pack(Entry(ROOT + "a", b"x", declared=0xFFFFFFFF, no_zip64=True)), "plain"

    # Broken or disagreeing records.
    yield "truncated-in-the-data", good[: len(good) // 3], "tool"
    yield "truncated-in-the-directory", good[:-40], "tool"
    yield "end-record-cut", good[:-10], "tool"
    yield "not-an-archive", b"PK\x03\x04 this is not really an archive", "tool"
    yield "empty-archive", raw_zip([]), "tool"
    yield "end-record-counts-too-few", raw_zip(base_entries(), end_entries=2), "tool"
    yield "data-before-the-archive", raw_zip(base_entries(), before=b"MZ" + bytes(510)), "tool"
    yield "bytes-after-the-end-record", raw_zip(base_entries(), after=b"trailing"), "plain"
    yield "entries-sharing-one-local-header", raw_zip(
        base_entries([Entry(ROOT + "one.txt", b"x"), Entry(ROOT + "two.txt", b"x")]), shared_local=True), "unpack"
    yield "local-name-differs", with_pack(Entry(ROOT + "good.txt", b"x", local_name=b"../../escaped.txt")), "unpack"


def main():
    output, outside = sys.argv[1], sys.argv[2]
    os.makedirs(output, exist_ok=True)
    listing = []
    for index, (name, data, refusal) in enumerate(cases(outside)):
        file = "%02d-%s.zip" % (index, name)
        with open(os.path.join(output, file), "wb") as out:
            out.write(data)
        listing.append({"name": name, "file": file, "refusal": refusal})
    with open(os.path.join(output, "cases.json"), "w") as out:
        json.dump(listing, out, indent=1)


if __name__ == "__main__":
    main()
