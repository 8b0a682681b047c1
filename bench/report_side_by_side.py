"""The side-by-side section of docs/performance.md, its goals and its plot:
korvane-scan against scanimage reading the same backend, and the floor,
from bench/side_by_side.py's results (one per set of cores).

    report_side_by_side.py RESULTS.json... [--plot FILE]   (a check: the section to stdout)
"""
import os
import statistics
import sys

FORMAT_NAMES = {"pnm": "PNM", "png": "PNG", "tiff": "TIFF, uncompressed", "stdout": "PNM to standard output",
                "pdf": "feeder batch to one PDF (lossless)"}
BACKEND_NAMES = {"test": "SANE test backend (Color pattern), both through it",
                 "pnm": "SANE pnm backend (the drawn page), both through it",
                 "virtual": "virtual scanner against the test backend (not the same picture)"}
THEIRS = {"pdf": "scanimage+img2pdf"}
# korvane-scan's wall time against the other frontend's, same backend.
WALL_GOALS = {"pnm": 0.75, "tiff": 0.75, "png": 0.5, "stdout": 1.0, "pdf": 0.5}
FILE_GOALS = {"png": 1.02, "pdf": 1.02}
FLOOR_GOAL = 1.1  # where 0.75x theirs is below 1.1x the floor, the floor's bound holds


def walls(page, tool):
    return [run["wall"] for run in page["runs"].get(tool, [])]


def median_of(page, tool, key="wall"):
    values = [run[key] for run in page["runs"].get(tool, [])]
    return statistics.median(values) if values else float("nan")


def quartiles(values):
    """First quartile, median, third quartile (the median three times for
    fewer than two values)."""
    if len(values) < 2:
        m = values[0] if values else float("nan")
        return m, m, m
    q1, q2, q3 = statistics.quantiles(values, n=4, method="inclusive")
    return q1, q2, q3


def ms_quartiles(values):
    q1, q2, q3 = quartiles(values)
    return f"{q2 * 1e3:,.1f} ({q1 * 1e3:,.1f}–{q3 * 1e3:,.1f})"


def theirs(page):
    return THEIRS.get(page["format"], "scanimage")


def floor_seconds(page):
    """The backend's own read of the page, written as it comes, in one
    process; None where not measured."""
    if not page["runs"].get("floor"):
        return None
    return median_of(page, "floor")


def wall_ratio(page):
    return median_of(page, "ours") / median_of(page, theirs(page))


def file_ratio(page):
    return page["file_bytes"]["ours"] / page["file_bytes"][theirs(page)]


def size(nbytes):
    for unit, scale in (("MB", 1e6), ("kB", 1e3)):
        if nbytes >= scale:
            return f"{nbytes / scale:,.1f} {unit}"
    return f"{nbytes:,} bytes"


def cores_name(results):
    cpus = results["cpus"]
    return f"{len(cpus)} cores ({','.join(map(str, cpus))})" if len(cpus) <= 4 else f"all {len(cpus)} cores"


def goal_pages(results):
    """The pages the goals are about: the same SANE backend for both tools,
    at the goals' resolution, and the test backend's feeder batch."""
    goal_dpi = max(p["dpi"] for p in results["pages"] if p["format"] == "png")
    return [p for p in results["pages"] if p["backend"] in ("test", "pnm")
            and (p["format"] == "pdf" or p["dpi"] == goal_dpi)]


def goal(page):
    """(text, met) for one page's goal."""
    ratio = wall_ratio(page)
    limit = WALL_GOALS[page["format"]]
    met = ratio <= limit
    floor = floor_seconds(page)
    batch = "" if page["pages"] == 1 else f" of {page['pages']} pages"
    text = (f"{page['backend']} backend, {page['dpi']} dpi {page['mode']}, {FORMAT_NAMES[page['format']]}"
            f"{batch}: wall **{ratio:.2f}×** "
            f"{theirs(page)} (goal ≤ {limit}")
    if page["format"] in ("pnm", "tiff") and floor is not None:
        to_floor = median_of(page, "ours") / floor
        if limit * median_of(page, theirs(page)) < FLOOR_GOAL * floor:
            met = to_floor <= FLOOR_GOAL
            text += f", or ≤ {FLOOR_GOAL}× the floor, which is higher here: {to_floor:.2f}×"
    text += ")"
    if page["format"] in FILE_GOALS:
        files = file_ratio(page)
        met = met and files <= FILE_GOALS[page["format"]]
        text += f", file **{files:.3f}×** (goal ≤ {FILE_GOALS[page['format']]})"
    return text, met


def goals(all_results):
    """Every goal of every run: (text, met), the run's cores named."""
    lines = []
    for results in all_results:
        for page in goal_pages(results):
            text, met = goal(page)
            lines.append((f"{cores_name(results)}: {text}", met))
    return lines


def goals_table(out, all_results):
    """One row per goal page, one column per run (its cores)."""
    out.append("| backend | page | format | goal | " + " | ".join(cores_name(r) for r in all_results) + " |")
    out.append("|---|---|---|---|" + "---|" * len(all_results))
    rows = {}
    for index, results in enumerate(all_results):
        for page in goal_pages(results):
            key = (page["backend"], page["dpi"], page["mode"], page["format"], page["pages"])
            rows.setdefault(key, [None] * len(all_results))[index] = page
    for (backend, dpi, mode, fmt, pages), found in rows.items():
        limit = f"≤ {WALL_GOALS[fmt]}× {THEIRS.get(fmt, 'scanimage')}"
        if fmt in ("pnm", "tiff"):
            limit += f" or ≤ {FLOOR_GOAL}× the floor"
        if fmt in FILE_GOALS:
            limit += f", file ≤ {FILE_GOALS[fmt]}×"
        cells = []
        for page in found:
            if page is None:
                cells.append("")
                continue
            _, met = goal(page)
            text = f"{wall_ratio(page):.2f}×"
            floor = floor_seconds(page)
            if fmt in ("pnm", "tiff") and floor is not None:
                text += f" (floor {median_of(page, 'ours') / floor:.2f}×)"
            if fmt in FILE_GOALS:
                text += f", file {file_ratio(page):.3f}×"
            cells.append(f"{text}: {'met' if met else '**missed**'}")
        batch = "" if pages == 1 else f", {pages} pages"
        out.append(f"| {backend} | {dpi} dpi {mode}{batch} | {FORMAT_NAMES[fmt]} | {limit} | " + " | ".join(cells) + " |")
    out.append("")


def whole_process_floor(results):
    """korvane-scan's virtual-scanner colour PNM page at the goals' dpi
    against dd of its bytes."""
    goal_dpi = max(p["dpi"] for p in results["pages"] if p["format"] == "png")
    for page in results["pages"]:
        if page["backend"] == "virtual" and page["mode"] == "color" and page["format"] == "pnm" \
                and page["dpi"] == goal_dpi:
            return page, median_of(page, "ours") / median_of(page, "dd")
    return None, None


def bandwidth_text(results):
    before, after = results["bandwidth_before"], results["bandwidth_after"]
    return (f"memset {before['memset_gb_per_s']:.1f} / {after['memset_gb_per_s']:.1f} GB/s, memcpy "
            f"{before['memcpy_gb_per_s']:.1f} / {after['memcpy_gb_per_s']:.1f} GB/s (before / after the run)")


def table(out, results):
    out.append(f"### On {cores_name(results)}\n")
    out.append(f"Memory bandwidth beside this run: {bandwidth_text(results)}. Times in ms, median "
               "(first–third quartile).\n")
    out.append("| backend | page | format | pixels | korvane-scan | other frontend | ours/theirs | floor | "
               "ours/floor | CPU ours | CPU theirs | peak ours | peak theirs | file ours | file theirs | "
               "same pixels |")
    out.append("|---|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|")
    timeouts = 0
    for page in results["pages"]:
        timeouts += sum(page["timeouts"].values())
        other = theirs(page)
        floor = floor_seconds(page)
        if floor is None and page["format"] != "pdf":
            floor = median_of(page, "dd")  # the virtual scanner: the file write alone
        pages = "" if page["pages"] == 1 else f", {page['pages']} pages"
        floor_text = "" if floor is None else f"{floor * 1e3:,.1f}"
        to_floor = "" if floor is None else f"{median_of(page, 'ours') / floor:.2f}"
        out.append(
            f"| {page['backend']} | {page['dpi']} dpi {page['mode']}{pages} | {FORMAT_NAMES[page['format']]} | "
            f"{page['width']} × {page['height']} | {ms_quartiles(walls(page, 'ours'))} | "
            f"{other}: {ms_quartiles(walls(page, other))} | **{wall_ratio(page):.2f}** | "
            f"{floor_text} | {to_floor} | "
            f"{median_of(page, 'ours', 'cpu') * 1e3:,.1f} | {median_of(page, other, 'cpu') * 1e3:,.1f} | "
            f"{median_of(page, 'ours', 'peak_kib') / 1024:.1f} MiB | "
            f"{median_of(page, other, 'peak_kib') / 1024:.1f} MiB | {size(page['file_bytes']['ours'])} | "
            f"{size(page['file_bytes'][other])} | {'yes' if page['pixels_equal'] else 'not compared'} |")
    out.append(f"\nRuns that timed out: {timeouts}.\n")


def plot(results, path):
    """Wall time against the page's bytes, one line per tool (each point a
    resolution), from the series of colour PNM pages."""
    import matplotlib
    import matplotlib.ticker
    matplotlib.use("Agg")
    from matplotlib import pyplot

    series = sorted((p for p in results["pages"] if p["format"] == "pnm" and p["mode"] == "color"
                     and p["pages"] == 1), key=lambda p: p["dpi"])
    lines = [("test", "ours", "korvane-scan, SANE bridge (test backend)"),
             ("test", "scanimage", "scanimage (test backend)"),
             ("test", "floor", "floor: the backend's read, written as it comes"),
             ("virtual", "ours", "korvane-scan, virtual scanner")]
    figure, axes = pyplot.subplots(figsize=(7, 4.5))
    for backend, tool, label in lines:
        pages = [p for p in series if p["backend"] == backend]
        if tool == "floor":
            points = [(p["image_bytes"] / 1e6, floor_seconds(p) * 1e3, p["dpi"]) for p in pages
                      if floor_seconds(p) is not None]
        else:
            points = [(p["image_bytes"] / 1e6, median_of(p, tool) * 1e3, p["dpi"]) for p in pages
                      if p["runs"].get(tool)]
        if not points:
            continue
        axes.plot([x for x, _, _ in points], [y for _, y, _ in points], marker="o", label=label)
        if backend == "test" and tool == "ours":
            for x, y, dpi in points:
                axes.annotate(f"{dpi} dpi", (x, y), textcoords="offset points", xytext=(4, -10), fontsize=7)
    axes.set_xscale("log")
    axes.set_yscale("log")
    for axis in (axes.xaxis, axes.yaxis):
        axis.set_major_formatter(matplotlib.ticker.ScalarFormatter())
        axis.set_minor_formatter(matplotlib.ticker.NullFormatter())
    axes.set_xlabel("page, MB of RGB pixels (A4; 75 to 1200 dpi)")
    axes.set_ylabel("wall time, ms (median)")
    axes.set_title(f"A4 colour to PNM, {cores_name(results)}")
    axes.grid(True, which="both", linewidth=0.3)
    axes.legend(fontsize=8)
    figure.tight_layout()
    # No date in the file, so the same figures draw the same file.
    figure.savefig(path, metadata={"Date": None} if path.endswith(".svg") else None)
    pyplot.close(figure)


def section(out, all_results, plot_name=None):
    first = all_results[0]
    out.append("## korvane-scan against scanimage, side by side\n")
    out.append(
        "`bench/side_by_side.py` runs korvane-scan and SANE's `scanimage` on the same pages of the same "
        "backend, korvane-scan through the SANE bridge (in a folder whose only source is the bridge): "
        "SANE's **test backend** with its \"Color pattern\" picture for both (a private `SANE_CONFIG_DIR` "
        "whose `test.conf` also sets `geometry_max 300` and `geometry_quant 0`; A4 is `--area a4` and "
        "`-l 0 -t 0 -x 210 -y 297`), and SANE's **pnm backend** serving both a realistic page drawn by the "
        "bench from a fixed seed (paper noise, text, a photograph: test patterns make compression figures "
        "meaningless; the backend reads only `/tmp/input.ppm`, so the bench runs in a private mount "
        "namespace whose `/tmp` is its own). Every output's pixels are decoded (netpbm, `pdfimages`) and "
        "are equal between the tools, and to the page served; every size is recorded. The **virtual "
        "scanner** rows are the earlier comparison, korvane-scan from the virtual scanner against "
        "scanimage from the test backend: the same pixel counts, not the same picture.\n")
    out.append(
        "Formats: PNM, PNG, uncompressed TIFF (`--compression none`; scanimage's TIFF is uncompressed), "
        "PNM to standard output (redirected into a file), and a **feeder batch into one lossless PDF**: "
        "`korvane-scan --batch -o doc.pdf` against `scanimage --batch=p%03d.png --format=png` followed "
        "by `python3 -m img2pdf p*.png -o doc.pdf` (Debian's python3-img2pdf; the `img2pdf` command is "
        "the same code), the road a Linux user takes today. The test backend's feeder always holds ten "
        "sheets, so its batch has ten pages; the virtual scanner's batch has twenty "
        "(`KORVANE_VS_PAGES=20` against scanimage's flatbed with `--batch-count=20`). The **floor** is the "
        "backend's own read of the page written as it comes, in one process (`korvane_sane_read_floor`: "
        "open, set the options, `sane_start`, `sane_read` into one 64 KiB buffer to the end, each buffer "
        "`write`n to a file in the same folder); no frontend can scan and save the page in less. The sum "
        "of two processes, the read and a `dd` of the bytes, is no floor: it pays SANE's and a process's "
        "start twice, and measured above scanimage itself. For the virtual scanner the floor is `dd` of "
        "the image's bytes into the same folder.\n")
    out.append(
        f"The runs of each set alternate, in an order that rotates with each of the {first['repetitions']} "
        f"repetitions, into {first['folder']} (tmpfs: no disk in the figures), each output removed before "
        "the next run. Wall time is from fork to exit; CPU time (user + system) and peak resident memory "
        f"come from `wait4` and GNU time. A run past the {first['timeout_seconds']} s timeout is not counted "
        "(scanimage sometimes hangs at exit). Every set runs twice: on cores 0 and 1 only, as "
        "`taskset -c 0,1` would pin it (the script sets its own affinity, which every run inherits), and "
        "on the whole machine.\n")
    if plot_name:
        out.append(f"![Wall time against page size]({plot_name})\n")
        out.append(f"Wall time against the page's bytes, A4 colour to PNM, one point per resolution "
                   "(75 to 1200 dpi), from the whole machine's run (`" + plot_name + "`, drawn by "
                   "`bench/report_side_by_side.py`).\n")
    for results in all_results:
        notes = []
        if not results.get("pnm_backend", True):
            notes.append("the pnm backend's rows are missing: no private mount namespace here (unshare)")
        if not results.get("sane_bridge", True):
            notes.append("the SANE rows are missing: no bridge or floor program was given")
        if notes:
            out.append(f"({'; '.join(notes)}.)\n")
        table(out, results)


def main():
    arguments = sys.argv[1:]
    plot_path = None
    if "--plot" in arguments:
        index = arguments.index("--plot")
        plot_path = arguments[index + 1]
        del arguments[index:index + 2]
    import json
    all_results = []
    for path in arguments:
        with open(path) as f:
            all_results.append(json.load(f))
    out = []
    section(out, all_results, os.path.basename(plot_path) if plot_path else None)
    for text, met in goals(all_results):
        out.append(f"- {text}: {'met' if met else 'missed'}")
    if plot_path:
        plot(all_results[-1], plot_path)
    print("\n".join(out))


if __name__ == "__main__":
    main()
