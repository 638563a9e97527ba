#!/bin/sh
# Writes the encoding fixtures of the XML tests with iconv: the same document in several
# encodings, with and without byte-order mark.
set -e
cd "$(dirname "$0")"
doc() { # $1 declaration's encoding name (empty: no declaration), $2 text
    if [ -n "$1" ]; then printf '<?xml version="1.0" encoding="%s"?>\n' "$1"; fi
    printf '<Spec label:de="%s" label="x">\n  <text>%s</text>\n</Spec>\n' "$2" "$2"
}
umlauts='Größe äöü ß'
euro='Größe äöü ß € “x”'
doc UTF-8 "$euro" > utf8.xml
{ printf '\357\273\277'; doc '' "$euro"; } > utf8-bom.xml
doc '' "$euro" > utf8-nodecl.xml
{ printf '\377\376'; doc UTF-16 "$euro" | iconv -f UTF-8 -t UTF-16LE; } > utf16le-bom.xml
{ printf '\376\377'; doc UTF-16 "$euro" | iconv -f UTF-8 -t UTF-16BE; } > utf16be-bom.xml
doc UTF-16 "$euro" | iconv -f UTF-8 -t UTF-16LE > utf16le-nobom.xml
{ printf '\377\376\000\000'; doc UTF-32 "$euro" | iconv -f UTF-8 -t UTF-32LE; } > utf32le-bom.xml
doc ISO-8859-1 "$umlauts" | iconv -f UTF-8 -t ISO-8859-1 > latin1.xml
doc windows-1252 "$euro" | iconv -f UTF-8 -t WINDOWS-1252 > cp1252.xml
