#!/usr/bin/env bash
# Makes the demo game's bitmap fonts with fontbuild:
#   sablewick.lfd/.lag  message font (normal mode), 24 px, ASCII, half-width kana, every two-byte
#                       character of code page 932 (JIS X 0208 and the NEC and IBM rows)
#   novel.lfd/.lag      message font (novel mode), the same set
#   number.lfd/.lag     page-number font of the save and load pages ("PAGE %02d/99"), ASCII
# usage: make-demo-fonts.sh FONTBUILD OUTDIR   (OUTDIR is the game's "fonts" folder)
set -euo pipefail
fontbuild=${1:?usage: make-demo-fonts.sh FONTBUILD OUTDIR}
out=${2:?usage: make-demo-fonts.sh FONTBUILD OUTDIR}
mkdir -p "$out"
"$fontbuild" --out "$out/sablewick" --size 24 --charset ascii,kana,cp932
"$fontbuild" --out "$out/novel" --size 24 --charset ascii,kana,cp932
"$fontbuild" --out "$out/number" --size 24 --sheet 256 --charset ascii
