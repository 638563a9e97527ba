#!/bin/sh
# A stand-in installer: records its arguments, one per line, in a file beside itself.
for argument in "$@"; do
    printf '%s\n' "$argument"
done > "$0.args.tmp" && mv "$0.args.tmp" "$0.args"
