#!/usr/bin/python3
"""Writes the text fixtures of the encoding tests with Python's own codecs.

Run from this folder: /usr/bin/python3 make_fixtures.py
"""

# Mixed text: ASCII, Latin-1, Windows-1252 extras, Greek, CJK, characters outside the
# basic plane, and every kind of line end.
SAMPLE = ("Grüße aus Köln – 12,3 °C\r\n"
          "€ „quoted“ ‰ Œuvre žluť\n"
          "Ωμέγα 漢字 かな\r"
          "Noten 𝄞 und 😀 und 𐍈\r\n"
          "\r\n"
          "Ende ohne Zeilenumbruch ß")

CODECS = {
    "utf8": ("utf-8", b""),
    "utf8bom": ("utf-8", b"\xef\xbb\xbf"),
    "utf16le": ("utf-16-le", b"\xff\xfe"),
    "utf16be": ("utf-16-be", b"\xfe\xff"),
    "utf32le": ("utf-32-le", b"\xff\xfe\x00\x00"),
    "utf32be": ("utf-32-be", b"\x00\x00\xfe\xff"),
}

for name, (codec, bom) in CODECS.items():
    with open("sample." + name, "wb") as f:
        f.write(bom + SAMPLE.encode(codec))

# Reference text as UTF-8, so tests compare against Python's reading of it.
with open("sample.expected", "wb") as f:
    f.write(SAMPLE.encode("utf-8"))

# Windows-1252: every byte; the five bytes the code page leaves unassigned stand for the
# control character of the same number.
def cp1252(b):
    try:
        return bytes([b]).decode("cp1252")
    except UnicodeDecodeError:
        return chr(b)

with open("ansi.bin", "wb") as f:
    f.write(bytes(range(256)))
with open("ansi.expected", "wb") as f:
    f.write("".join(cp1252(b) for b in range(256)).encode("utf-8"))

# Ill-formed UTF-8: Python replaces each maximal ill-formed part with one U+FFFD.
INVALID = (b"ok \x80 lone continuation, \xc3 cut lead, \xe2\x82 cut three, "
           b"\xc0\xaf overlong, \xed\xa0\x80 surrogate, \xf4\x90\x80\x80 too high, "
           b"\xf0\x9f\x98 cut four, \xff end \xe2\x82\xac")
with open("invalid.utf8", "wb") as f:
    f.write(INVALID)
with open("invalid.expected", "wb") as f:
    f.write(INVALID.decode("utf-8", errors="replace").encode("utf-8"))
