#!/bin/sh
# PDF and JPEG files from korvane-scan, checked with the tools a user would
# trust rather than with our own reader: qpdf --check, pdfinfo, pdfimages
# (each lossless page holds exactly the pixels of the PNG of the same scan),
# pdftoppm, djpeg and pnmpsnr. The same checks run
# on the Windows build under Wine (its JPEG is Wine's own WIC codec).
#
#   documents_check.sh [--memory] [--group4] TOOL [ARGS...]
#
# TOOL [ARGS...] runs korvane-scan (for Windows: cmake/wine-run.sh ... exe).
# --group4: 1-bit pages must be CCITT Group 4 (else Flate, as on Windows).
# --memory also scans a 200-page batch and records its peak memory, which
# must stay under 64 MiB (native only: under Wine it would be Wine's). The
# tool is run in a scratch folder with relative names, which Wine maps too.
# Figures go to stdout as KORVANE-FIGURES lines.
set -eu

memory=0
one_bit_coding=image  # as pdfimages -list names Flate
while :; do
    case ${1:-} in
    --memory) memory=1; shift ;;
    --group4) one_bit_coding=ccitt; shift ;;
    *) break ;;
    esac
done
for tool in qpdf pdfinfo pdfimages pdftoppm djpeg pngtopnm pnmpsnr pamscale pamdepth pamtopnm; do
    command -v "$tool" >/dev/null 2>&1 || { echo "documents_check.sh: $tool not found" >&2; exit 1; }
done
[ "$memory" = 0 ] || [ -x /usr/bin/time ] || { echo "documents_check.sh: /usr/bin/time not found" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-documents.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
# The tool's command, each word quoted, as a script that passes on its own
# arguments: paths with spaces stay whole.
quote() { printf "'%s'" "$(printf %s "$1" | sed "s/'/'\\\\''/g")"; }
{
    printf 'exec'
    for word in "$@"; do printf ' %s' "$(quote "$word")"; done
    printf ' "$@"\n'
} >tool.sh
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

source_name="Korvane Virtual Scanner"
# A scan with the virtual scanner, each switch of it cleared unless given.
scan() {
    env KORVANE_VS_SETTINGS= KORVANE_VS_PAGES= KORVANE_VS_JAM_SHEET= KORVANE_VS_VANILLA= KORVANE_TWAIN_SELECT= "$@"
}
run() {  # run ENV-ASSIGNMENTS... -- TOOL-ARGS...
    assignments=
    while [ "$1" != -- ]; do
        assignments="$assignments $1"
        shift
    done
    shift
    # shellcheck disable=SC2086
    scan $assignments sh "$work/tool.sh" --source "$source_name" "$@"
}

# pdfinfo's answer for one key.
info() { pdfinfo "$1" | sed -n "s/^$2: *//p"; }

same_pixels() {  # same_pixels WHAT A.png|A.pnm B.png: the same image, pixel for pixel
    case $2 in
    *.png) read_first="pngtopnm $2" ;;
    *) read_first="cat $2" ;;
    esac
    if ! $read_first >a.pnm || ! pngtopnm "$3" >b.pnm; then
        fail "$1: cannot read $2 or $3"
        return
    fi
    cmp -s a.pnm b.pnm || fail "$1: the pixels differ from the PNG of the same scan"
}

valid_pdf() {  # valid_pdf FILE PAGES
    qpdf --check "$1" >qpdf.out 2>&1 || { fail "$1: qpdf --check: $(cat qpdf.out)"; return; }
    [ "$(info "$1" Pages)" = "$2" ] || fail "$1: $(info "$1" Pages) pages, not $2"
}

# Every pixel type, 1-bit in both flavours: lossless pages equal the PNG.
for case in gray: color: bw: bw:vanilla; do
    mode=${case%%:*}
    flavour=${case#*:}
    name=$mode${flavour:+-$flavour}
    vanilla=; [ -n "$flavour" ] && vanilla=1
    run KORVANE_VS_VANILLA=$vanilla -- --mode "$mode" --dpi 100 -o "$name.pdf" -v 2>"$name.log" ||
        fail "$name.pdf: the scan failed: $(tail -3 "$name.log")"
    if [ -n "$flavour" ] && ! grep -q "(vanilla: zero is white)" "$name.log"; then
        fail "$name.pdf: the source did not send vanilla pixels"
    fi
    run KORVANE_VS_VANILLA=$vanilla -- --mode "$mode" --dpi 100 -o "$name.png" -q || fail "$name.png: the scan failed"
    valid_pdf "$name.pdf" 1
    # A4 at 100 dpi is 827 x 1169 pixels: 595.44 x 841.68 points, unrounded.
    case $(info "$name.pdf" "Page size") in
    "595.44 x 841.68 pts"*) ;;
    *) fail "$name.pdf: page size $(info "$name.pdf" "Page size")" ;;
    esac
    pdfimages -png "$name.pdf" "$name-image" && same_pixels "$name.pdf's image" "$name-image-000.png" "$name.png"
    # poppler smooths an image drawn at less than four times its size: at
    # four times the scan's resolution each pixel is a 4 x 4 block, which
    # reduces back to it exactly.
    render=-gray rendered=pgm
    if [ "$mode" = color ]; then
        render='' rendered=ppm
    fi
    # shellcheck disable=SC2086
    if pdftoppm -r 400 $render "$name.pdf" "$name-page" &&
        pamscale -reduce 4 "$name-page-1.$rendered" 2>/dev/null >"$name-render.pnm"; then
        pngtopnm "$name.png" | pamdepth 255 2>/dev/null | pamtopnm >"$name-expected.pnm"
        cmp -s "$name-render.pnm" "$name-expected.pnm" || fail "$name.pdf: rendered at 400 dpi, it is not the scan"
    else
        fail "$name.pdf: pdftoppm cannot render it"
    fi
    if [ "$mode" = bw ]; then
        pdfimages -list "$name.pdf" | grep -q "$one_bit_coding" ||
            fail "$name.pdf: the 1-bit page is not $one_bit_coding: $(pdfimages -list "$name.pdf" | tail -1)"
    fi
done
echo "KORVANE-FIGURES documents: A4 100 dpi chart, PDF bytes gray $(wc -c <gray.pdf) color $(wc -c <color.pdf)" \
     "bw $(wc -c <bw.pdf) ($one_bit_coding); PNG bytes gray $(wc -c <gray.png) color $(wc -c <color.png)" \
     "bw $(wc -c <bw.png)"

# JPEG at the default quality, and JPEG pages in a PDF: they decode, within
# the quality's tolerance of the lossless scan: a luminance PSNR of 40 dB.
close_enough() {  # close_enough WHAT DECODED.pnm LOSSLESS.png: prints Y [Cb Cr] in dB
    pngtopnm "$3" >lossless.pnm
    values=$(pnmpsnr -machine "$2" lossless.pnm 2>/dev/null) || { fail "$1: pnmpsnr cannot compare it"; return; }
    luminance=${values%% *}
    awk -v v="$luminance" 'BEGIN { exit !(v >= 40) }' || fail "$1: luminance PSNR $luminance dB, below 40"
    echo "$values"
}
for mode in color gray; do
    run -- --mode "$mode" --dpi 100 -o "$mode.jpg" -q || fail "$mode.jpg: the scan failed"
    djpeg -pnm "$mode.jpg" >"$mode-jpg.pnm" || fail "$mode.jpg: djpeg cannot decode it"
    value=$(close_enough "$mode.jpg" "$mode-jpg.pnm" "$mode.png")
    echo "KORVANE-FIGURES documents: $mode.jpg quality 90: $(wc -c <"$mode.jpg") bytes, PSNR (Y Cb Cr) $value dB"
    run -- --mode "$mode" --dpi 100 --quality 90 -o "$mode-dct.pdf" -q || fail "$mode-dct.pdf: the scan failed"
    valid_pdf "$mode-dct.pdf" 1
    if pdfimages -j "$mode-dct.pdf" "$mode-dct" && djpeg -pnm "$mode-dct-000.jpg" >"$mode-dct.pnm"; then
        close_enough "$mode-dct.pdf's page" "$mode-dct.pnm" "$mode.png" >/dev/null
    else
        fail "$mode-dct.pdf: its page holds no JPEG that djpeg decodes"
    fi
done

# Five duplex sheets: ten pages, each the PNG of the same page; a title.
run KORVANE_VS_PAGES=5 -- --mode gray --dpi 50 --duplex --batch -o book.pdf --title "Résumé (draft)" -q ||
    fail "book.pdf: the batch failed"
run KORVANE_VS_PAGES=5 -- --mode gray --dpi 50 --duplex --batch=page-%02d.png -q || fail "page-NN.png: the batch failed"
valid_pdf book.pdf 10
[ "$(info book.pdf Title)" = "Résumé (draft)" ] || fail "book.pdf: title '$(info book.pdf Title)'"
[ "$(info book.pdf Producer)" = korvane-scan ] || fail "book.pdf: producer '$(info book.pdf Producer)'"
pdfimages -png book.pdf book
for page in 1 2 3 4 5 6 7 8 9 10; do
    same_pixels "book.pdf page $page" "book-$(printf %03d $((page - 1))).png" "page-$(printf %02d "$page").png"
done

# A jam on the third sheet keeps the four pages before it, a valid file.
status=0
run KORVANE_VS_PAGES=5 KORVANE_VS_JAM_SHEET=3 -- --mode bw --dpi 50 --duplex --batch -o jam.pdf -q 2>jam.err ||
    status=$?
[ "$status" = 4 ] || fail "jam.pdf: exit $status, not 4: $(cat jam.err)"
valid_pdf jam.pdf 4

# The source's own JPEG (--transfer-compression jpeg), through buffers far
# smaller than a page: the .jpg and each PDF page hold the same stream, byte
# for byte (pdfimages -j writes a DCT image's stream as it is), djpeg decodes
# it within JPEG's tolerance, and a stream cut short on the second page
# keeps the first, a valid file.
jpeg_scan() { run KORVANE_VS_PREFERRED_BUFFER=1000 KORVANE_VS_JPEG_TRUNCATE_PAGE= "$@"; }
jpeg_scan -- --mode gray --dpi 100 --transfer-compression jpeg -o kept.jpg -q || fail "kept.jpg: the scan failed"
djpeg -pnm kept.jpg >kept.pnm || fail "kept.jpg: djpeg cannot decode it"
kept_psnr=$(close_enough kept.jpg kept.pnm gray.png)
jpeg_scan KORVANE_VS_PAGES=2 -- --mode gray --dpi 100 --transfer-compression jpeg --batch -o kept.pdf -q ||
    fail "kept.pdf: the batch failed"
valid_pdf kept.pdf 2
pdfimages -j kept.pdf kept
cmp -s kept-000.jpg kept.jpg || fail "kept.pdf: page 1's stream is not the .jpg's, the source's"
[ "$(pdfimages -list kept.pdf | grep -c jpeg)" = 2 ] || fail "kept.pdf: $(pdfimages -list kept.pdf)"
status=0
jpeg_scan KORVANE_VS_PAGES=3 KORVANE_VS_JPEG_TRUNCATE_PAGE=2 -- --mode gray --dpi 100 --transfer-compression jpeg \
    --batch -o cut.pdf -q 2>cut.err || status=$?
[ "$status" = 4 ] && grep -q "damaged" cut.err || fail "cut.pdf: exit $status: $(cat cut.err)"
valid_pdf cut.pdf 1
echo "KORVANE-FIGURES documents: the source's JPEG of an A4 gray page at 100 dpi kept as it came: $(wc -c <kept.jpg)" \
     "bytes, in strips of 1000, PSNR (Y) $kept_psnr dB"

# A long batch, memory flat.
if [ "$memory" = 1 ]; then
    /usr/bin/time -f %M -o long.rss env KORVANE_VS_PAGES=200 KORVANE_VS_SETTINGS= \
        sh "$work/tool.sh" --source "$source_name" --mode gray --dpi 100 --batch -o long.pdf -q ||
        fail "long.pdf: the batch failed"
    valid_pdf long.pdf 200
    peak=$(tail -1 long.rss)
    echo "KORVANE-FIGURES documents: 200 A4 gray pages at 100 dpi into one PDF of $(wc -c <long.pdf) bytes," \
         "peak RSS $peak KiB"
    [ "$peak" -lt 65536 ] || fail "long.pdf: peak RSS $peak KiB, not under 64 MiB"
fi

if [ "$failures" -gt 0 ]; then
    echo "documents_check.sh: $failures checks failed" >&2
    exit 1
fi
echo "documents_check.sh: every check passed"
