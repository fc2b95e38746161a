#!/usr/bin/env bash
# The Windows programs hold no aligned move of a 32-byte vector to or from the stack, which
# Windows aligns on 16 bytes only: such a move stops the program whenever the frame falls on the
# wrong half. Debian's GCC for Windows makes these moves unaligned, and the build asks the
# assembler for the same for a GCC that does not; the AVX2 copy of the parser relies on it.
#   vector-moves-test.sh OBJDUMP PROGRAM...
set -euo pipefail
objdump=$1
shift
status=0
for program in "$@"; do
    code=$("$objdump" -d "$program")
    wide=$(grep -cE '%ymm' <<<"$code" || true)
    aligned=$(grep -E '\svmov(dqa|dqa32|dqa64|aps|apd)\s.*%ymm' <<<"$code" |
        grep -E '\(%r[sb]p' || true)
    if [ -n "$aligned" ]; then
        echo "$program: aligned moves of 32-byte vectors:"
        echo "$aligned" | head -5
        status=1
    fi
    # A program without 32-byte vectors would pass for want of any: its parser lost its copy.
    if [ "$wide" -eq 0 ]; then
        echo "$program: no 32-byte vector at all"
        status=1
    fi
done
exit $status
