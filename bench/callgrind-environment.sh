# Sourced by the callgrind scripts: the one environment every count runs
# in. The virtual scanner reads its settings with getenv on every open, and
# getenv walks the whole environment, so a page's count grows with the
# caller's environment; in this one it repeats exactly.
callgrind_environment=(env -i PATH=/usr/bin:/bin LANG=C)
if [ -n "${KORVANE_BENCH_SMOKE:-}" ]; then
  callgrind_environment+=(KORVANE_BENCH_SMOKE=1)
fi
