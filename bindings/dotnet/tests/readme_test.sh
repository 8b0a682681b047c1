#!/usr/bin/env bash
# bindings/dotnet/README.md as a user meets it: its console example is
# examples/ConsoleScan.cs, its WinForms lines are examples/WinFormsScan.cs's
# (which must build against Mono's WinForms), and its two commands, run as
# written from the top of the repository with this build in place of
# build/native, scan three pages equal in size to the scanner's A4.
#
#   readme_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir=$1 build_dir=$2
binding=$source_dir/bindings/dotnet
readme=$binding/README.md
work=$(mktemp -d "${TMPDIR:-/tmp}/korvane-dotnet-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The fenced C# blocks, each into a file of its own.
awk -v dir="$work" '/^```csharp$/ { n++; out = dir "/block" n ".cs"; next }
                    /^```$/ { out = ""; next }
                    out != "" { print > out }' "$readme"
cmp -s "$work/block1.cs" "$binding/examples/ConsoleScan.cs" || fail "the README's console example is not examples/ConsoleScan.cs"
# The WinForms members shown, each as the file has it.
python3 - "$work/block2.cs" "$binding/examples/WinFormsScan.cs" <<'PY' || fail "the README's WinForms lines are not in examples/WinFormsScan.cs"
import sys, textwrap
shown, whole = (open(p).read() for p in sys.argv[1:])
sys.exit(0 if all(textwrap.indent(member, "    ") in whole for member in shown.split("\n\n")) else 1)
PY
mcs -nologo -warn:4 -warnaserror+ -target:winexe -r:"$build_dir/bin/Korvane.Net.dll" -r:System.Windows.Forms.dll \
    -r:System.Drawing.dll -out:"$work/WinFormsScan.exe" "$binding/examples/WinFormsScan.cs" ||
  fail "examples/WinFormsScan.cs does not build"

# The commands: the indented lines after the paragraph that introduces them.
mapfile -t commands < <(awk '/^On Linux, from the top of the repository/ { found = 1; next }
                              found && /^    / { print substr($0, 5); taken = 1; next }
                              taken { exit }' "$readme")
[ ${#commands[@]} -eq 2 ] || fail "the README's commands were not found"
rm -f "$build_dir"/dist/page-0?.pgm "$build_dir"/page-0?.pgm
cd "$source_dir" || exit 1
for command in "${commands[@]}"; do
  command=${command//build\/native/$build_dir}
  echo "+ $command"
  timeout 60 bash -c "$command" >"$work/out" 2>&1; rc=$?
  cat "$work/out"
  [ $rc -eq 0 ] || fail "exit $rc"
done
for n in 1 2 3; do
  page=$build_dir/page-0$n.pgm
  [ -f "$page" ] || fail "no $page"
  # A4 at 150 dpi in gray: header and 1240 x 1754 bytes.
  [ "$(head -c 15 "$page" | tr '\n' ' ')" = "P5 1240 1754 25" ] || fail "$page is not a 1240 x 1754 PGM"
  [ "$(stat -c %s "$page")" -eq $((17 + 1240 * 1754)) ] || fail "$page is not whole"
done
grep -q '^page-03.pgm: 1240 x 1754$' "$work/out" || fail "the program did not name the third page"
rm -f "$build_dir"/page-0?.pgm
echo "README commands: passed"
