#!/bin/sh
# Writes the encoding fixtures of the JSON tests with iconv: one document in UTF-8,
# UTF-16 and UTF-32, each byte order with and without byte-order mark, and one broken
# document whose fault lies at character 9.
set -e
cd "$(dirname "$0")"
doc='{"name": "Größe € 😀", "list": [1, 2.5]}'
bad='{"name":x}'
printf '%s' "$doc" > doc-utf8.json
{ printf '\357\273\277'; printf '%s' "$doc"; } > doc-utf8-bom.json
for enc in UTF-16LE UTF-16BE UTF-32LE UTF-32BE; do
    lower=$(echo "$enc" | tr 'A-Z' 'a-z' | tr -d '-')
    printf '%s' "$doc" | iconv -f UTF-8 -t "$enc" > "doc-$lower.json"
    { printf '\357\273\277' | iconv -f UTF-8 -t "$enc"; printf '%s' "$doc" | iconv -f UTF-8 -t "$enc"; } \
        > "doc-$lower-bom.json"
    { printf '\357\273\277' | iconv -f UTF-8 -t "$enc"; printf '%s' "$bad" | iconv -f UTF-8 -t "$enc"; } \
        > "bad-$lower-bom.json"
done
