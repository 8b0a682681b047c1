"""The side-by-side section of docs/performance.md: korvane-scan against
scanimage and the dd floor, from bench/side_by_side.py's results."""
import statistics

# korvane-scan's wall time against scanimage's, A4 at 600 dpi.
WALL_GOALS = {"pnm": 0.7, "tiff": 0.7, "png": 1.0}
FORMAT_NAMES = {"pnm": "PNM", "png": "PNG", "tiff": "TIFF, uncompressed"}


def median_of(page, tool, key):
    values = [run[key] for run in page["runs"][tool]]
    return statistics.median(values) if values else float("nan")


def size(nbytes):
    for unit, scale in (("MB", 1e6), ("kB", 1e3)):
        if nbytes >= scale:
            return f"{nbytes / scale:,.1f} {unit}"
    return f"{nbytes:,} bytes"


def wall_ratio(page):
    return median_of(page, "ours", "wall") / median_of(page, "scanimage", "wall")


def file_ratio(page):
    return page["file_bytes"]["ours"] / page["file_bytes"]["scanimage"]


def goal_pages(results):
    """The A4 600 dpi pages that the goals are about."""
    return [p for p in results["pages"] if p["dpi"] == 600]


def goals(results):
    """One line per goal: (text, met)."""
    lines = []
    for page in goal_pages(results):
        limit = WALL_GOALS[page["format"]]
        ratio = wall_ratio(page)
        met = ratio <= limit
        text = (f"korvane-scan against scanimage, A4 600 dpi {page['mode']}, {FORMAT_NAMES[page['format']]}: "
                f"wall **{ratio:.2f}×** (goal ≤ {limit})")
        if page["format"] == "png":
            files = file_ratio(page)
            met = met and files <= 1.0
            text += f", file **{files:.2f}×** theirs (goal ≤ 1.0)"
        lines.append((text, met))
    return lines


def whole_process_floor(results):
    """korvane-scan's PNM page at 600 dpi in colour against dd of its bytes."""
    for page in goal_pages(results):
        if page["mode"] == "color" and page["format"] == "pnm":
            return page, median_of(page, "ours", "wall") / median_of(page, "dd", "wall")
    return None, None


def section(out, results):
    out.append("## korvane-scan against scanimage, side by side\n")
    out.append(
        "`bench/side_by_side.py` runs `korvane-scan --quiet --source \"Korvane Virtual Scanner\" --dpi N "
        "--mode gray|color --output page.pnm|png|tif` (TIFF with `--compression none`) and SANE's "
        "`scanimage -d test --mode Gray|Color --depth 8 --resolution N -x W -y H --format=pnm|png|tiff` "
        "on the same A4 pages: the test backend is enabled through a private `SANE_CONFIG_DIR` whose "
        "`test.conf` sets `geometry_max 300` and `geometry_quant 0`, and the scan area in millimetres is "
        "half a pixel more than the virtual scanner's page, so both write exactly the same pixels (the "
        "script checks every file's width and height). The third run of each set is the file-write "
        "floor: `dd if=/dev/zero bs=1M` of the image's bytes into the same folder. "
        f"All three write into {results['folder']} (tmpfs: no disk in the figures), each output is "
        f"removed before the next run, and they alternate in an order that rotates with each of the "
        f"{results['repetitions']} repetitions. Wall time is from fork to exit; CPU time (user + system) "
        "and peak resident memory come from `wait4`; figures are medians. Every run has a "
        f"{results['timeout_seconds']} s timeout (scanimage sometimes hangs at exit); a run that times "
        "out is not counted.\n")
    out.append("| page | format | pixels | korvane-scan, ms | scanimage, ms | ours/theirs | dd floor, ms | "
               "ours/floor | CPU ours, ms | CPU theirs, ms | peak ours | peak theirs | file ours | "
               "file theirs |")
    out.append("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    timeouts = 0
    for page in results["pages"]:
        timeouts += sum(page["timeouts"].values())
        ours = median_of(page, "ours", "wall")
        out.append(
            f"| {page['dpi']} dpi {page['mode']} | {FORMAT_NAMES[page['format']]} | "
            f"{page['width']} × {page['height']} | {ours * 1e3:.1f} | "
            f"{median_of(page, 'scanimage', 'wall') * 1e3:.1f} | **{wall_ratio(page):.2f}** | "
            f"{median_of(page, 'dd', 'wall') * 1e3:.1f} | {ours / median_of(page, 'dd', 'wall'):.2f} | "
            f"{median_of(page, 'ours', 'cpu') * 1e3:.1f} | {median_of(page, 'scanimage', 'cpu') * 1e3:.1f} | "
            f"{median_of(page, 'ours', 'peak_kib') / 1024:.1f} MiB | "
            f"{median_of(page, 'scanimage', 'peak_kib') / 1024:.1f} MiB | {size(page['file_bytes']['ours'])} | "
            f"{size(page['file_bytes']['scanimage'])} |")
    out.append(f"\nRuns that timed out: {timeouts}.\n")
    out.append(
        "The two tools do not scan the same picture: the virtual scanner's chart (frame, colour bars, "
        "page number, gray ramp, a band of one-pixel lines) against the test backend's default, solid "
        "black. Uncompressed formats do not care; PNG does, because deflate cannot store any picture "
        "in fewer than about 1/1032 of its bytes and a solid page reaches that bound. scanimage's PNG "
        "files of the same pages with its pictures that have content, for comparison:\n")
    out.append("| page | korvane-scan (chart) | scanimage, solid black | scanimage, Grid | "
               "scanimage, Color pattern |")
    out.append("|---|---:|---:|---:|---:|")
    for page in results["pages"]:
        if page["format"] != "png":
            continue
        pictures = page.get("scanimage_pictures", {})
        out.append(f"| {page['dpi']} dpi {page['mode']} | {size(page['file_bytes']['ours'])} | "
                   f"{size(page['file_bytes']['scanimage'])} | {size(pictures.get('Grid', 0))} | "
                   f"{size(pictures.get('Color pattern', 0))} |")
    out.append("")
