#!/usr/bin/python3
"""Writes session/uOrvCodePageTables.cpp: the built-in EBCDIC code-page tables.

Every table comes from glibc's iconv: each EBCDIC byte is converted on its own to UCS-4
and then to the display character set of the table. Run from the repository root:

    /usr/bin/python3 scripts/gencodepages.py

Rules (the tests in tests/session/CodePageTest.cpp check each table against iconv with
the same rules):
- "latin1": the byte is the Unicode code point, so the C1 controls keep their ISO 8859-1
  positions; a character beyond U+00FF (IBM 285's overline) is placed like an
  unconvertible code below.
- "euro": as latin1, except that the euro sign becomes 0x80 (its Windows-1252 code) and
  the control U+0080 that 0x80 would have held takes 0xA4, the currency sign that the
  euro replaced; the table stays a permutation.
- a display charset name: the character's code in that charset.
- In every form, an EBCDIC code that iconv cannot carry to the display side (unmapped, or a character the charset lacks, or a code
  already taken by a lower EBCDIC code) takes the lowest display code still free, in
  rising EBCDIC order. Every table is thus a permutation and round-trips.
- Swaps listed with a table are applied last.
"""

import ctypes
import ctypes.util
import os
import sys

libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
libc.iconv_open.restype = ctypes.c_void_p
libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
libc.iconv.restype = ctypes.c_size_t
libc.iconv.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t),
                       ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(ctypes.c_size_t)]
libc.iconv_close.argtypes = [ctypes.c_void_p]
ICONV_FAIL = ctypes.c_size_t(-1).value


def convert(src, dst, data):
    """bytes -> bytes through iconv, or None when iconv refuses."""
    cd = libc.iconv_open(dst.encode(), src.encode())
    if cd == ICONV_FAIL or cd is None:
        sys.exit(f"iconv has no conversion {src} -> {dst}")
    try:
        inbuf = ctypes.create_string_buffer(data, len(data))
        outbuf = ctypes.create_string_buffer(64)
        inp = ctypes.c_char_p(ctypes.addressof(inbuf))
        outp = ctypes.c_char_p(ctypes.addressof(outbuf))
        inleft = ctypes.c_size_t(len(data))
        outleft = ctypes.c_size_t(64)
        r = libc.iconv(cd, ctypes.byref(inp), ctypes.byref(inleft), ctypes.byref(outp), ctypes.byref(outleft))
        if r == ICONV_FAIL or inleft.value != 0:
            return None
        return outbuf.raw[:64 - outleft.value]
    finally:
        libc.iconv_close(cd)


def code_point(ibm, e):
    u = convert(ibm, "UCS-4BE", bytes([e]))
    return None if u is None or len(u) != 4 else int.from_bytes(u, "big")


def table(ibm, target):
    out = [None] * 256
    for e in range(256):
        cp = code_point(ibm, e)
        if target in ("latin1", "euro"):
            if cp == 0x20AC and target == "euro":
                out[e] = 0x80
            elif cp == 0x80 and target == "euro":
                out[e] = 0xA4
            elif cp is not None and cp < 256 and cp not in out:
                out[e] = cp
        elif cp is not None:
            b = convert("UCS-4BE", target, cp.to_bytes(4, "big"))
            if b is not None and len(b) == 1 and b[0] not in out:
                out[e] = b[0]
    free = [b for b in range(256) if b not in out]
    for e in range(256):
        if out[e] is None:
            out[e] = free.pop(0)
    assert sorted(out) == list(range(256)), ibm
    return out


def swapped(base, swaps):
    out = list(base)
    for e, a in swaps.items():
        out[e] = a
    return out


def inverse(t):
    inv = [0] * 256
    for e in range(256):
        inv[t[e]] = e
    return inv


# name, IBM code page in iconv, display charset, swaps, both halves
TABLES = [
    ("CP037", "IBM037", "latin1", {}, False),
    # Square brackets where the common US emulators put them: 0xAD "[" and 0xBD "]".
    ("CP037/2", "IBM037", "latin1", {0xAD: 0x5B, 0xBD: 0x5D, 0xBA: 0xDD, 0xBB: 0xA8}, False),
    ("CP1047", "IBM1047", "latin1", {}, False),
    ("CP273", "IBM273", "latin1", {}, False),
    ("CP500", "IBM500", "latin1", {}, False),
    ("CP277", "IBM277", "latin1", {}, False),
    ("CP278", "IBM278", "latin1", {}, False),
    ("CP280", "IBM280", "latin1", {}, False),
    ("CP284", "IBM284", "latin1", {}, False),
    ("CP285", "IBM285", "latin1", {}, False),
    ("CP297", "IBM297", "latin1", {}, False),
    ("CP871", "IBM871", "latin1", {}, False),
] + [(f"CP{n}", f"IBM{n}", "euro", {}, False) for n in range(1140, 1150)] + [
    ("CP850", "IBM037", "IBM850", {}, False),
    # Latin-2: Czech on EBCDIC 870, Polish on its euro form 1153; Windows-1250 on the PC.
    ("CP2975", "IBM870", "WINDOWS-1250", {}, False),
    ("CP2978", "IBM1153", "WINDOWS-1250", {}, False),
    # Cyrillic: EBCDIC 1025 and its euro form 1154, both shown in Windows-1251.
    ("CP2979", "IBM1025", "WINDOWS-1251", {}, False),
    ("CP2979/2", "IBM1154", "WINDOWS-1251", {}, False),
    # Greek, shown in Windows-1253; these two carry their ASCII-to-EBCDIC half as well.
    ("CP423", "IBM423", "WINDOWS-1253", {}, True),
    ("CP875", "IBM875", "WINDOWS-1253", {}, True),
]


def c_ident(name):
    return "k" + name.replace("/", "_")


def c_array(values):
    lines = []
    for i in range(0, len(values), 16):
        lines.append("    " + ", ".join(f"0x{v:02X}" for v in values[i:i + 16]) + ",")
    return "\n".join(lines)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = [
        "// Generated by scripts/gencodepages.py from glibc iconv. Do not edit; run the script.",
        "",
        '#include "uOrvCodePage.h"',
        "",
        "namespace {",
        "",
    ]
    entries = []
    default = None
    for name, ibm, target, swaps, both in TABLES:
        ebc = swapped(table(ibm, target), swaps)
        assert sorted(ebc) == list(range(256)), name
        data = ebc + (inverse(ebc) if both else [])
        what = "Unicode code point" if target == "latin1" else ("code point, euro at 0x80" if target == "euro" else target)
        out.append(f"// {name}: {ibm} -> {what}" + (", swaps " + ", ".join(
            f"{e:02X}->{a:02X}" for e, a in swaps.items()) if swaps else "") + ("; both halves" if both else ""))
        out.append(f"constexpr uint8_t {c_ident(name)}[{len(data)}] = {{")
        out.append(c_array(data))
        out.append("};")
        out.append("")
        entries.append(f'    {{"{name}", {c_ident(name)}, sizeof {c_ident(name)}}},')
        if name == "CP037/2":
            default = ebc
    out.append("} // namespace")
    out.append("")
    out.append("extern const TCodePageResource kCodePageResources[] = {")
    out.extend(entries)
    out.append("};")
    out.append(f"extern const std::size_t kCodePageResourceCount = {len(entries)};")
    out.append("")
    out.append("// The module's default pair, CP037/2 and its inverse.")
    out.append("extern const TCodeTable kDefaultEbc2Asc = {")
    out.append(c_array(default))
    out.append("};")
    out.append("extern const TCodeTable kDefaultAsc2Ebc = {")
    out.append(c_array(inverse(default)))
    out.append("};")
    path = os.path.join(root, "session", "uOrvCodePageTables.cpp")
    with open(path, "w", newline="\n") as f:
        f.write("\n".join(out) + "\n")
    print(f"wrote {path}: {len(entries)} tables")


if __name__ == "__main__":
    main()
