#!/usr/bin/env bash
# Peak memory (maximum resident set, from /usr/bin/time) of korvane-scan
# scanning one page from the Korvane Virtual Scanner, for pages from about
# 1 MB to the largest the scanner makes (A3 at 1200 dpi, about 835 MB), into
# PNG and TIFF. With rows handed to the encoder as they arrive, the peak
# stays flat however large the page. Then batches from the scanner's feeder
# (KORVANE_VS_BATCHES, default 1 10 100 1000 sheets, 50 dpi gray, one PNM
# file per page), whose peak should not grow with their length. Prints one
# JSON object per line: bed, dpi, format, pixel size, image bytes, peak
# resident KiB, seconds, file bytes; batches also their page count.
#
#   bench/scan-memory.sh BUILD_DIR [PAGE...]
#
# A page is DPI on the scanner's A4 bed or BED:DPI (a4, letter, a3; the
# scanner's `bed` setting). Default: 60 300 600 1200 a3:1200.
set -euo pipefail
build=${1:?usage: scan-memory.sh BUILD_DIR [PAGE...]}
shift
pages=("$@")
[ ${#pages[@]} -gt 0 ] || pages=(60 300 600 1200 a3:1200)
# The copy beside the virtual scanner alone (bench/CMakeLists.txt says why).
tool=$build/bench-dist/korvane-scan
[ -x "$tool" ] || { echo "scan-memory.sh: no $tool" >&2; exit 1; }
work=$(mktemp -d /tmp/bench-scan.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Width and height of a PNG, from its IHDR chunk.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%d %d\n", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

for page in "${pages[@]}"; do
  bed=a4
  dpi=$page
  if [[ $page == *:* ]]; then
    bed=${page%%:*}
    dpi=${page#*:}
  fi
  for format in png tif; do
    out=$work/page.$format
    KORVANE_VS_BED=$bed /usr/bin/time -f '%M %e' -o "$work/time" \
      "$tool" --quiet --source "Korvane Virtual Scanner" --dpi "$dpi" --mode color --output "$out"
    read -r peak seconds <"$work/time"
    if [ "$format" = png ]; then
      read -r width height < <(png_size "$out")
    fi
    printf '{"bed": "%s", "dpi": %d, "format": "%s", "width": %d, "height": %d, "image_bytes": %d, "peak_kib": %d, "seconds": %s, "file_bytes": %d}\n' \
      "$bed" "$dpi" "$format" "$width" "$height" $((width * height * 3)) "$peak" "$seconds" "$(stat -c %s "$out")"
    rm -f "$out"
  done
done

for sheets in ${KORVANE_VS_BATCHES:-1 10 100 1000}; do
  KORVANE_VS_PAGES=$sheets /usr/bin/time -f '%M %e' -o "$work/time" \
    "$tool" --quiet --source "Korvane Virtual Scanner" --dpi 50 --mode gray --batch="$work/batch-%d.pnm"
  read -r peak seconds <"$work/time"
  files=("$work"/batch-*.pnm)
  [ ${#files[@]} -eq "$sheets" ] || { echo "scan-memory.sh: $sheets sheets gave ${#files[@]} files" >&2; exit 1; }
  bytes=$(cat "${files[@]}" | wc -c)
  printf '{"batch": %d, "bed": "a4", "dpi": 50, "format": "pnm", "width": 0, "height": 0, "image_bytes": 0, "peak_kib": %d, "seconds": %s, "file_bytes": %d}\n' \
    "$sheets" "$peak" "$seconds" "$bytes"
  rm -f "${files[@]}"
done
