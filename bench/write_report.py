#!/usr/bin/env python3
"""Writes docs/performance.md (to stdout) from the results that
bench/run-benchmarks.sh leaves in BUILD_DIR/bench-results, and the
side-by-side plot into DOCS_DIR.

    write_report.py RESULTS_DIR DOCS_DIR > docs/performance.md
"""
import json
import os
import statistics
import sys

import report_png
import report_recording
import report_side_by_side
import report_stability

RESULTS = sys.argv[1]
DOCS = sys.argv[2] if len(sys.argv) > 2 else None
PLOT_NAME = "side-by-side.svg"
STRIP_GOAL = 1.01
END_TO_END_GOAL = 1.1  # A4 600 dpi RGB against a memcpy of its bytes
PEAK_GOAL_KIB = 64 * 1024  # korvane-scan, any page and any batch
# The side-by-side runs: two cores first, then the whole machine.
SIDE_BY_SIDE_RUNS = ("side_by_side_2cores.json", "side_by_side.json")


def load(name):
    with open(os.path.join(RESULTS, name)) as f:
        return json.load(f)


def load_optional(name):
    path = os.path.join(RESULTS, name)
    return load(name) if os.path.exists(path) else None


def load_text_optional(name):
    path = os.path.join(RESULTS, name)
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return f.read().strip()


def runs(report, prefix):
    """Counters of each repetition of the benchmarks whose name starts with
    prefix, by benchmark name."""
    found = {}
    for run in report["benchmarks"]:
        if run.get("run_type") == "iteration" and run["run_name"].startswith(prefix):
            found.setdefault(run["run_name"], []).append(run)
    return found


def median(values):
    return statistics.median(values)


def spread(values, fmt):
    return f"{fmt.format(min(values))} – {fmt.format(max(values))}"


def machine():
    info = {}
    with open(os.path.join(RESULTS, "machine.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            info[key] = value
    return info


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def size(nbytes):
    for unit, scale in (("MB", 1e6), ("kB", 1e3)):
        if nbytes >= scale:
            return f"{nbytes / scale:,.1f} {unit}"
    return f"{nbytes:,} bytes"


def strip_section(out, transfer, counts):
    out.append("## Strip transfer overhead\n")
    out.append("The same 16 MiB image (4096 rows of 4096 bytes) from the bench's own in-process "
               "source, whose DAT_IMAGEMEMXFER fills the buffer with one `memset`, taken (a) through "
               "`CMemBufDSManager` (`StartImage`, `FetchData` until done, `EndImage`) and (b) by a raw "
               "loop that sends the same triplets (DAT_SETUPMEMXFER, DAT_IMAGEMEMXFER until "
               "TWRC_XFERDONE, MSG_ENDXFER) to the entry point with a block and buffer of its own. "
               "Each benchmark iteration takes one image each way, in alternating order, so the ratio "
               "compares times measured side by side. The ready event (one dispatched message) is "
               "outside the timed part.\n")
    out.append("| Strip | (a) manager, ms/image | (b) raw loop, ms/image | a/b (median) | a/b over the repetitions | (a) − (b) per strip | goal |")
    out.append("|---|---:|---:|---:|---:|---:|---|")
    by_strip = runs(transfer, "BM_StripTransfer/")
    for name in sorted(by_strip, key=lambda n: int(n.split("/")[1])):
        reps = by_strip[name]
        strip = int(name.split("/")[1])
        ratios = [r["ratio"] for r in reps]
        ratio = median(ratios)
        goal = ""
        if strip == 64 * 1024:
            goal = "met (≤ 1.01)" if ratio <= STRIP_GOAL else "**missed** (> 1.01)"
        label = f"{strip // 1024} KiB" if strip < 1024 * 1024 else f"{strip // (1024 * 1024)} MiB"
        added = median([(r["manager_us"] - r["raw_us"]) * 1000 / r["strips"] for r in reps])
        out.append(f"| {label} | {median([r['manager_us'] for r in reps]) / 1000:.3f} | "
                   f"{median([r['raw_us'] for r in reps]) / 1000:.3f} | {ratio:.4f} | "
                   f"{spread(ratios, '{:.4f}')} | {added:.1f} ns | {goal} |")
    out.append(f"\n{len(next(iter(by_strip.values())))} repetitions of at least 0.5 s each.\n")
    fetch = counts["sections"].get("fetch")
    smallest = by_strip.get(f"BM_StripTransfer/{16 * 1024}")
    if fetch is not None and smallest:
        fill_us = median([r["raw_us"] / r["strips"] for r in smallest])
        out.append(f"What the manager adds per strip is its own code: {fetch['modules'].get('library', 0):,.0f} "
                   "instructions per `FetchData` (callgrind, below): two more calls between the host and "
                   "the entry point (`FetchData`, then the `DSM_Entry` member, which calls through the "
                   "stored pointer) and the checks of the block that the source hands back; `StartImage` "
                   "and `EndImage` add one allocation and one release per image, as the raw loop does. "
                   "That cost is fixed per strip, a few nanoseconds, so the ratio falls as strips grow: the "
                   f"source fills a 16 KiB strip, from the first-level cache, in {fill_us:.2f} µs, and "
                   "the same nanoseconds are a larger share of it. A real source spends far more than a "
                   "`memset` on each strip, so these ratios are upper bounds.\n")


def end_to_end_section(out, report, counts, whole_process):
    out.append("## End to end against the memset floor\n")
    out.append("One A4 page at 600 dpi in RGB from the Korvane Virtual Scanner through our Linux Data "
               "Source Manager (with the virtual scanner as its only source), timed from `OpenDS` to the end of `EndImage` (resolution and "
               "pixel type set, `StartTransfer` without the source's interface, `WaitTillDSReady`, "
               "`StartImage`, `FetchData` until done, `EndImage`), against the floor that any "
               "acquisition pays: writing the same number of bytes once into a buffer of the strip "
               "size (`memset`, strip after strip); and a `memcpy` of the page's bytes into that strip buffer, "
               "strip after strip, from a buffer of the page's size (from memory) and from one row read "
               "again and again (from cache, as the virtual scanner copies its chart's rows). Page, floor "
               "and copies alternate within each iteration.\n")
    out.append("| Page | Image bytes | Strip buffer | OpenDS → EndImage, ms | memset floor, ms | memcpy from memory, "
               "ms | ratio to memset (median) | ratio to memset over the repetitions | ratio to memcpy from "
               "memory | ratio to memcpy from cache |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, reps in sorted(runs(report, "BM_EndToEndPage/").items()):
        dpi = int(name.split("/")[1])
        ratios = [r["ratio"] for r in reps]
        out.append(f"| A4, {dpi} dpi, RGB | {reps[0]['page_MB'] * 1e6:,.0f} | "
                   f"{reps[0]['strip_bytes']:,.0f} | {median([r['page_ms'] for r in reps]):.1f} | "
                   f"{median([r['floor_ms'] for r in reps]):.1f} | {median([r['memcpy_ms'] for r in reps]):.1f} | "
                   f"{median(ratios):.2f} | {spread(ratios, '{:.2f}')} | "
                   f"{median([r['memcpy_ratio'] for r in reps]):.2f} | "
                   f"{median([r['cached_memcpy_ratio'] for r in reps]):.2f} |")
    out.append("")
    page = counts["sections"].get("page")
    if page is not None:
        modules = page["modules"]
        total = page["total"]
        out.append("Where the time goes (instruction counts of one page, below): the virtual scanner "
                   "copies each row from the chart's rows, drawn once per page, so it executes "
                   f"{modules.get('virtual_scanner', 0) / counts['page_bytes']:.3f} instructions per image "
                   f"byte of its own ({100 * modules.get('virtual_scanner', 0) / total:.1f} % of the page's, "
                   "nearly all of them drawing those few rows) and libc's `memcpy` "
                   f"{modules.get('libc', 0) / counts['page_bytes']:.3f}; the library executes "
                   f"{100 * modules.get('library', 0) / total:.3f} % of them and our Data Source Manager "
                   f"{100 * modules.get('twain_32.dll', 0) / total:.3f} %. The floor writes each byte once, "
                   "the page copies it once (reading the chart's row and writing the strip), which is why "
                   "the ratio cannot reach 1.\n")
    page, ratio = whole_process
    if page is not None:
        out.append("Against the file-write floor instead, a whole process: `korvane-scan` writing the A4 "
                   f"{page['dpi']} dpi colour page from the virtual scanner as PNM ({page['image_bytes']:,} bytes of pixels) took "
                   f"**{ratio:.2f}×** the time of `dd` writing the same number of bytes into the same folder "
                   "(both from fork to exit; see the side-by-side section).\n")


def event_section(out, transfer, counts):
    out.append("## Event routing\n")
    out.append("One message (`WM_USER + 1`, nobody's) dispatched with `DispatchMessageA` to the "
               "manager's event window, with the bench source enabled: `EventWinProc`, "
               "`ProcessMessage`, MSG_PROCESSEVENT answered TWRC_NOTDSEVENT, `DefWindowProcA`; "
               "against the same message dispatched to a plain window whose procedure calls "
               "`DefWindowProcA` alone. Batches of 256 of each alternate.\n")
    out.append("| Event window, ns/message | Plain window, ns/message | added, ns | ratio (median) | ratio over the repetitions |")
    out.append("|---:|---:|---:|---:|---:|")
    for _, reps in runs(transfer, "BM_EventRouting").items():
        ratios = [r["ratio"] for r in reps]
        out.append(f"| {median([r['event_window_ns'] for r in reps]):.1f} | "
                   f"{median([r['plain_window_ns'] for r in reps]):.1f} | "
                   f"{median([r['added_ns'] for r in reps]):.1f} | {median(ratios):.2f} | "
                   f"{spread(ratios, '{:.2f}')} |")
    out.append("")


def counts_section(out, counts):
    sections = counts["sections"]
    out.append("## Instruction counts (callgrind)\n")
    out.append("`bench/callgrind-counts.sh` runs two small drivers and korvane-scan under "
               "`valgrind --tool=callgrind`: "
               f"`korvane_callgrind_driver` runs each operation {counts['calls']:,} times between client "
               "requests that zero and dump the counters, against the bench source; "
               "`korvane_callgrind_page` takes one page from the virtual scanner; and korvane-scan takes "
               "the same page into a PNM file. Counts are per "
               "operation. \"Library\" is the code of libKorvane.so itself; the other modules are "
               "shown apart. Each program runs in one fixed environment and the page is counted on its "
               "acquiring thread, where counts repeat (see \"What reproduces exactly\" below). (Valgrind counts each iteration of "
               "`rep stosb`, which glibc's `memset` uses for large blocks, as one instruction: the "
               "bench source's fill shows as about one instruction per byte.)\n")
    out.append("| Operation | library's own | Win32 layer | bench source (twain_32.dll) | libc | other | total | library, inclusive |")
    out.append("|---|---:|---:|---:|---:|---:|---:|---|")
    labels = {
        "fetch": ("one `FetchData` (64 KiB strip)", "CMemBufDSManager::FetchData()"),
        "event_dispatch": ("one message to the event window", "CDSManager::EventWinProc("),
        "plain_dispatch": ("one message to a plain window", None),
        "manager_image": (f"one image of {counts['calls'] + 4:,} strips through the manager", None),
        "raw_image": (f"the same image through the raw loop", None),
    }
    for key in ("fetch", "event_dispatch", "plain_dispatch", "manager_image", "raw_image"):
        section = sections.get(key)
        if section is None:
            continue
        label, function = labels[key]
        modules = section["modules"]
        inclusive = ""
        if function is not None and function in section["library_inclusive"]:
            inclusive = f"`{function.rstrip('(')}`: {section['library_inclusive'][function]:,.0f}"
        out.append(f"| {label} | {modules.get('library', 0):,.0f} | {modules.get('win32_layer', 0):,.0f} | "
                   f"{modules.get('twain_32.dll', 0):,.0f} | {modules.get('libc', 0):,.0f} | "
                   f"{modules.get('other', 0):,.0f} | {section['total']:,.0f} | {inclusive} |")
    out.append("")
    page = sections.get("page")
    if page is not None:
        modules = page["modules"]
        page_bytes = counts.get("page_bytes", 0)
        out.append(f"One page through the virtual scanner (A4, 150 dpi, RGB: {page_bytes:,} bytes in strips "
                   f"of {counts.get('strip_bytes', 0):,} bytes), `OpenDS` to `CloseDS`:\n")
        out.append("| Module | instructions | per image byte | share |")
        out.append("|---|---:|---:|---:|")
        names = [("virtual_scanner", "virtual scanner (korvane-virtual-scanner.ds)"),
                 ("twain_32.dll", "Data Source Manager (dist/twain_32.dll)"),
                 ("library", "library (libKorvane.so)"), ("win32_layer", "Win32 layer"),
                 ("libc", "libc"), ("other", "other (loader, C++ runtime, the driver)")]
        for key, name in names:
            cost = modules.get(key, 0)
            out.append(f"| {name} | {cost:,.0f} | {cost / page_bytes:.4f} | {100 * cost / page['total']:.3f} % |")
        out.append(f"| total | {page['total']:,.0f} | {page['total'] / page_bytes:.4f} | 100 % |")
        out.append("")
    per_strip_table(out, counts)


def per_strip_table(out, counts):
    """Instructions per strip of the page above, taken by the benchmark's
    host and by korvane-scan into a PNM file."""
    strips = counts.get("strips")
    page = counts["sections"].get("page")
    scan = counts["sections"].get("scan_image")
    if not strips or page is None:
        return
    out.append(f"Per strip ({strips} strips of that page; everything the page costs, divided by its strips, "
               "so the source's rows drawn once per page are spread over them):\n")
    out.append("| Module | host: the benchmark's acquisition | host: korvane-scan, into a PNM file |")
    out.append("|---|---:|---:|")
    names = [("virtual_scanner", "virtual scanner"), ("twain_32.dll", "Data Source Manager"),
             ("library", "library (libKorvane.so)"), ("win32_layer", "Win32 layer"),
             ("korvane_scan", "korvane-scan's own code (placer, writer, loop)"),
             ("libc", "libc (the copies; for korvane-scan also `fwrite`)")]
    for key, name in names:
        ours = scan["modules"].get(key, 0) / strips if scan is not None else 0
        out.append(f"| {name} | {page['modules'].get(key, 0) / strips:,.0f} | {ours:,.0f} |")
    if scan is not None:
        out.append(f"| total | {page['total'] / strips:,.0f} | {scan['total'] / strips:,.0f} |")
        out.append("\nkorvane-scan's figures are counted inside `Acquisition::TakePage` only (callgrind's "
                   "`--toggle-collect`): from the image information to the file's last row, without "
                   "loading, options or opening the source.\n")
    else:
        out.append("")

def memory_section(out, memory):
    large = memory["large_page"]
    consecutive = memory["consecutive"]
    out.append("## Memory\n")
    out.append("`korvane_bench_memory`, a process of its own, acquires through the virtual scanner and "
               "our Linux Data Source Manager.\n")
    out.append(f"One A4 page at {large['dpi']} dpi in RGB ({large['image_bytes']:,} bytes, strip buffer "
               f"{large['strip_buffer_bytes']:,} bytes): resident before {mib(large['rss_before_kib'])}, "
               f"peak (VmHWM) before {mib(large['hwm_before_kib'])}, peak after "
               f"{mib(large['hwm_after_kib'])}; the acquisition raised the peak by "
               f"**{mib(large['hwm_after_kib'] - large['hwm_before_kib'])}** for a page of "
               f"{large['image_bytes'] / 2**20:.1f} MiB.\n")
    heap = consecutive["heap_in_use_bytes"]
    rss = consecutive["rss_kib"]
    points = consecutive["checkpoints"]
    out.append(f"{consecutive['images']:,} consecutive images ({consecutive['dpi']} dpi gray, each "
               "`OpenDS` to `CloseDS`) in the same process:\n")
    out.append("| after image | heap in use (mallinfo2), bytes | resident (VmRSS) |")
    out.append("|---:|---:|---:|")
    for point, h, r in zip(points, heap, rss):
        out.append(f"| {point:,} | {h:,} | {mib(r)} |")
    out.append(f"\nGrowth from image {points[1]} to image {points[-1]}: heap "
               f"**{heap[-1] - heap[1]:+,} bytes**, resident {rss[-1] - rss[1]:+,} KiB (from image "
               f"{points[0]}: heap {heap[-1] - heap[0]:+,} bytes, while the first images settle what is "
               "made once). The heap figure is exact: bytes handed out by malloc and not freed.\n")


def scan_section(out):
    path = os.path.join(RESULTS, "scan_memory.jsonl")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        every = [json.loads(line) for line in f if line.strip()]
    rows = [row for row in every if "batch" not in row]
    batches = [row for row in every if "batch" in row]
    out.append("## korvane-scan peak memory\n")
    out.append("`bench/scan-memory.sh`: `korvane-scan --source \"Korvane Virtual Scanner\" --mode color "
               "--dpi N --output page.png|page.tif`, maximum resident set from `/usr/bin/time`. The "
               "scanner's bed is A4 unless its `bed` setting chooses another (`KORVANE_VS_BED=a3`), and "
               "1200 dpi is its highest resolution, so its largest page is A3 at 1200 dpi (about 835 MB).\n")
    out.append("| page | pixels | image | format | peak resident | seconds | file |")
    out.append("|---|---|---:|---|---:|---:|---:|")
    for row in rows:
        page = f"{row.get('bed', 'a4').capitalize()}, {row['dpi']} dpi"
        out.append(f"| {page} | {row['width']} × {row['height']} | {size(row['image_bytes'])} | "
                   f"{row['format'].upper()} | {mib(row['peak_kib'])} | {row['seconds']} | "
                   f"{size(row['file_bytes'])} |")
    out.append("")
    if batches:
        out.append("Batches from the virtual scanner's feeder (`KORVANE_VS_PAGES=N korvane-scan --batch=page-%d.pnm "
                   "--dpi 50 --mode gray`), one file per page:\n")
        out.append("| pages | peak resident | seconds | files, in all |")
        out.append("|---:|---:|---:|---:|")
        for row in batches:
            out.append(f"| {row['batch']:,} | {mib(row['peak_kib'])} | {row['seconds']} | "
                       f"{size(row['file_bytes'])} |")
        out.append("")
    return every


def goal_verdict(met):
    return "goal met" if met else "**goal missed**"


def summary(out, transfer, end_to_end, memory, scan_rows, side_by_side):
    out.append("## Summary\n")
    strip = runs(transfer, f"BM_StripTransfer/{64 * 1024}")
    if strip:
        ratio = median([r["ratio"] for r in next(iter(strip.values()))])
        verdict = "goal met" if ratio <= STRIP_GOAL else "**goal missed**"
        out.append(f"- Strip transfer, manager against the raw loop, 64 KiB strips: **{ratio:.4f}** "
                   f"(goal ≤ {STRIP_GOAL}: {verdict}).")
    for name, reps in sorted(runs(end_to_end, "BM_EndToEndPage/").items()):
        ratio = median([r["ratio"] for r in reps])
        to_memcpy = median([r["memcpy_ratio"] for r in reps])
        cached = median([r["cached_memcpy_ratio"] for r in reps])
        out.append(f"- A4 page at {name.split('/')[1]} dpi in RGB end to end (`OpenDS` to `EndImage`, virtual "
                   f"scanner and our manager): **{to_memcpy:.2f}×** a memcpy of its bytes from memory into the "
                   f"strip buffer (goal ≤ {END_TO_END_GOAL:g}: {goal_verdict(to_memcpy <= END_TO_END_GOAL)}); "
                   f"{cached:.2f}× the same copy from one row in cache, the stricter floor; {ratio:.2f}× the "
                   "memset floor.")
    if side_by_side:
        _, floor_ratio = report_side_by_side.whole_process_floor(side_by_side[-1])
        if floor_ratio is not None:
            out.append(f"- korvane-scan from the virtual scanner, A4 colour to PNM, against the file-write floor "
                       f"(`dd` of the same bytes into the same folder), "
                       f"{report_side_by_side.cores_name(side_by_side[-1])}: **{floor_ratio:.2f}×**.")
        out.append("- korvane-scan against the other frontend on the same SANE backend, each goal on two cores "
                   "and on the whole machine (the table below; details in the side-by-side section).")
    large = memory["large_page"]
    heap = memory["consecutive"]["heap_in_use_bytes"]
    out.append(f"- Peak memory of an A4 600 dpi acquisition: {mib(large['hwm_after_kib'])} for the whole "
               f"process, {mib(large['hwm_after_kib'] - large['hwm_before_kib'])} above its peak before; "
               f"{memory['consecutive']['images']:,} consecutive images: heap "
               f"{heap[-1] - heap[1]:+,} bytes from image {memory['consecutive']['checkpoints'][1]} on.")
    if scan_rows:
        peaks = [row["peak_kib"] for row in scan_rows]
        pages = [row for row in scan_rows if "batch" not in row]
        batches = [row for row in scan_rows if "batch" in row]
        smallest = min(pages, key=lambda row: row["image_bytes"])
        largest = max(pages, key=lambda row: row["image_bytes"])
        # Flat: a format's peak no higher for its largest page than for
        # a page an eighth its size (A4 600 dpi against A3 1200 dpi), nor
        # for the longest batch than for one page. Formats differ (PNG's
        # bands in flight), and a thumbnail needs fewer of them.
        growths = []
        for fmt in sorted({row["format"] for row in pages}):
            rows = sorted((row for row in pages if row["format"] == fmt), key=lambda row: row["image_bytes"])
            eighth = min(rows, key=lambda row: abs(row["image_bytes"] * 8 - rows[-1]["image_bytes"]))
            growths.append(rows[-1]["peak_kib"] / eighth["peak_kib"])
        if batches:
            growths.append(batches[-1]["peak_kib"] / batches[0]["peak_kib"])
        flat = max(growths) <= 1.25
        growth = heap[-1] - heap[1]
        batch_text = (f" and batches of {batches[0]['batch']:,} to {batches[-1]['batch']:,} pages"
                      if batches else "")
        out.append(f"- Memory flat: korvane-scan's peak resident memory for pages from "
                   f"{size(smallest['image_bytes'])} to {size(largest['image_bytes'])}{batch_text} is "
                   f"{mib(min(peaks))} to {mib(max(peaks))}, growing at most {max(growths):.2f}× from a page to "
                   f"one eight times larger and from one page to the longest batch (goal: under "
                   f"{mib(PEAK_GOAL_KIB)}, and at most 1.25×), and "
                   f"the library's heap grows {growth:+,} bytes over {memory['consecutive']['images']:,} images "
                   f"({goal_verdict(flat and growth <= 0 and max(peaks) < PEAK_GOAL_KIB)}).")
    out.append("")
    if side_by_side:
        report_side_by_side.goals_table(out, side_by_side)


def main():
    info = machine()
    transfer = load("transfer.json")
    counts = load("callgrind.json")
    end_to_end = load("end_to_end.json")
    memory = load("memory.json")
    side_by_side = [r for r in (load_optional(name) for name in SIDE_BY_SIDE_RUNS) if r is not None]
    bandwidth = load("bandwidth.json")
    stability = os.path.join(RESULTS, "callgrind_stability.jsonl")
    png_settings = load_optional("png_settings.json")
    recording = [r for r in (load_optional(name) for name in ("recording_2cores.json", "recording.json"))
                 if r is not None]
    out = ["# Performance\n"]
    if info.get("preliminary") == "yes":
        out.append("**Preliminary figures**: measured while other work shared the machine (see the load "
                   "average below); `bench/run-benchmarks.sh` on an idle machine gives the figures to "
                   "quote.\n")
    out.append("Measured with `bench/run-benchmarks.sh` (Release build; Google Benchmark, callgrind), "
               "which rewrites this file. The benchmarks live in `bench/`; CI runs them only once, in "
               "smoke mode with tiny sizes (`ctest -L bench`), so that they keep building and working.\n")
    memory_kib = int(info.get("memory_kib", 0))
    out.append(f"Machine: {info.get('cpu')}, {info.get('cores')} cores, "
               f"{memory_kib / 2**20:.1f} GiB memory; {info.get('kernel')}; {info.get('compiler')}. "
               f"Run {info.get('date')} at commit {info.get('commit')}. The machine is a shared virtual "
               "machine: times are medians of repetitions, and every ratio compares two paths measured "
               "in turns within the same iterations. Load average (1, 5, 15 minutes) when the run began: "
               f"{info.get('load_before', '?')}; when it ended: {info.get('load_after', '?')}. "
               f"Memory bandwidth when it began (`korvane_memory_bandwidth`, 256 MiB buffers, median of "
               f"{bandwidth['passes']}): memset **{bandwidth['memset_gb_per_s']:.1f} GB/s**, memcpy "
               f"**{bandwidth['memcpy_gb_per_s']:.1f} GB/s**; each side-by-side run records its own beside it. "
               f"The whole run took {info.get('duration', '?')}.\n")
    out.append("Which floor each figure is against: the in-process benchmarks (strip transfer, end to end) "
               "against the **memset floor**, writing the same bytes once into a buffer of the strip size; "
               "whole processes (korvane-scan, scanimage) against the **file-write floor**, `dd` writing "
               "the same number of bytes into the same folder; instruction counts against nothing, as "
               "counts.\n")
    body = []
    whole_process = (report_side_by_side.whole_process_floor(side_by_side[-1]) if side_by_side
                     else (None, None))
    strip_section(body, transfer, counts)
    end_to_end_section(body, end_to_end, counts, whole_process)
    event_section(body, transfer, counts)
    counts_section(body, counts)
    memory_section(body, memory)
    scan_rows = scan_section(body)
    if side_by_side:
        plot_name = None
        if DOCS is not None:
            plot_name = PLOT_NAME
            report_side_by_side.plot(side_by_side[-1], os.path.join(DOCS, PLOT_NAME))
        report_side_by_side.section(body, side_by_side, plot_name)
    if png_settings is not None:
        report_png.section(body, png_settings)
    report_png.filters_section(body, load_text_optional("png_filters_2_cores.md"),
                               load_text_optional("png_filters.md"))
    if recording:
        report_recording.section(body, recording)
    if os.path.exists(stability):
        report_stability.section(body, report_stability.load(stability))
    summary(out, transfer, end_to_end, memory, scan_rows, side_by_side)
    print("\n".join(out + body))


if __name__ == "__main__":
    main()
