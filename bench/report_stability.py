"""The section of docs/performance.md on which figures reproduce exactly:
instruction counts rerun by bench/callgrind-stability.sh, and times."""
import json


def load(path):
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def section(out, runs):
    out.append("## What reproduces exactly, and what does not\n")
    out.append(
        "Times never do on a shared machine: the tables give medians with quartiles or the spread, and "
        "every ratio compares runs made in turns. Instruction counts do, under conditions the count "
        "must not depend on; `bench/callgrind-stability.sh` reruns every callgrind program under "
        "conditions that should not matter (totals per dump):\n")
    conditions = list(dict.fromkeys(run["condition"] for run in runs))
    keys = list(dict.fromkeys((run["program"], key) for run in runs for key in run["totals"]))
    out.append("| count | " + " | ".join(conditions) + " | repeats |")
    out.append("|---|" + "---:|" * len(conditions) + "---|")
    for program, key in keys:
        values = {run["condition"]: run["totals"].get(key) for run in runs if run["program"] == program}
        fixed = [v for c, v in values.items() if c.startswith("fixed environment") and v is not None]
        every = [v for v in values.values() if v is not None]
        if len(set(every)) == 1:
            verdict = "exactly, in every condition"
        elif len(set(fixed)) == 1:
            verdict = "exactly, in the fixed environment"
        else:
            verdict = f"within {max(fixed) - min(fixed):,} in the fixed environment"
        cells = " | ".join("" if values.get(c) is None else f"{values[c]:,}" for c in conditions)
        out.append(f"| {program}: {key} | {cells} | {verdict} |")
    out.append("")
    out.append(
        "Why the others differ. **The environment**: the virtual scanner reads its settings with `getenv` "
        "on every open, and `getenv` walks the whole environment, so a page's count grows with the "
        "caller's environment; `bench/callgrind-counts.sh` therefore "
        "runs every program in one fixed environment (`callgrind-environment.sh`). **Threads**: the "
        "page's host arms a watchdog thread around each acquisition, and that thread does its first work "
        "(binding its symbols lazily) inside the page or before it, as valgrind happens to schedule it; "
        "counted over every thread the page varies by a few thousand instructions, so the page is "
        "counted on the acquiring thread (`--separate-threads=yes`), where a few dozen remain: the "
        "arming's `pthread_cond_broadcast` and clock reads do more or less work as the watchdog is "
        "already waiting or not. **Address randomisation** changes nothing measured here, and neither hash seeds nor timestamps "
        "reach these paths (no seeded hash; a PNM file holds no date). **File "
        "names**: korvane-scan's count depends on the length of its output's path (it is copied and "
        "compared), so the scripts name it in a folder of a fixed length.\n")
