"""The PNG settings section of docs/performance.md, from
korvane_png_settings' results: file size against time per filter and
zlib level, and why korvane-scan uses the one it does."""


def kb(nbytes):
    return f"{nbytes / 1e3:,.1f} kB"


def section(out, results):
    level = results["korvane_scan_level"]
    out.append("## PNG: filter and zlib level\n")
    out.append(
        "`korvane_png_settings` encodes pages in memory with libpng, each with the settings below, and "
        "keeps the best time of three encodes. \"libpng\" is libpng's own filter choice (it tries every "
        "filter on each row); the others force one filter. The pages are the virtual scanner's chart and, "
        "because a chart is kinder to zlib than paper, the same chart with sensor-like noise (every sample "
        "moved by −3 to +3 from a fixed pseudo-random sequence). Size and time are relative to libpng's "
        "defaults (its filter choice, level 6), which is what a program gets without asking; "
        f"korvane-scan's setting, **libpng's filter choice at level {level}**, is in bold.\n")
    pages = results["pages"]
    header = "| filter | level |" + "".join(
        f" {p['page']}, {p['dpi']} dpi {p['mode']} |" for p in pages)
    out.append(header)
    out.append("|---|---:|" + "---:|" * len(pages))
    defaults = []
    for page in pages:
        defaults.append(next(s for s in page["settings"] if s["filter"] == "libpng" and s["level"] == 6))
    for index, setting in enumerate(pages[0]["settings"]):
        cells = []
        for page, default in zip(pages, defaults):
            s = page["settings"][index]
            cells.append(f"{kb(s['bytes'])} ({s['bytes'] / default['bytes']:.3f}×), {s['ms']:.0f} ms "
                         f"({s['ms'] / default['ms']:.2f}×)")
        row = f"| {setting['filter']} | {setting['level']} | " + " | ".join(cells) + " |"
        if setting["korvane_scan"]:
            row = "| " + " | ".join(f"**{cell.strip()}**" for cell in row.strip("|").split("|")) + " |"
        out.append(row)
    out.append("")
    out.append(
        f"Why level {level} with libpng's filter choice: on the chart it gives the same file as libpng's "
        "defaults within a percent or two, in the same time (most of which is libpng trying the filters); "
        "on the noisy page, where zlib's work dominates, it is within a percent of level 6's size in "
        "about a third of the time, while level 9 doubles the time for another percent. Levels 1 to 3 "
        "skip zlib's lazy matching and make the chart's file about three times larger. A single filter "
        "(Up, Paeth) halves the chart's time but makes both pages larger, so the default file would no "
        "longer be as small as one written with libpng's defaults.\n")


def filters_section(out, two_cores, all_cores):
    """korvane_png_filters' tables (Markdown as it prints them): the PNG
    writer's row filters on document and photograph pages, against libpng."""
    if two_cores is None and all_cores is None:
        return
    out.append("## PNG: korvane-scan's writer and its row filters\n")
    out.append(
        "korvane-scan writes PNG itself: bands of rows (512 KiB) are filtered and deflated on up to 8 "
        "threads, each band primed with the 32 KiB before it and ended by a full flush, into one zlib "
        "stream. `korvane_png_filters` writes A4 pages through it with each row's filter chosen as libpng "
        "chooses (every filter tried, the smallest sum of the bytes taken as signed), with one filter "
        "forced on every row, and through libpng on one thread (what korvane-scan did before); sizes are "
        "relative to the chosen filters, times are the best of three encodes (processor time of every "
        "thread, then wall time). The pages: the virtual scanner's chart, its `bleed` paper (blank paper "
        "with the back's text showing through, sensor noise), its `line` paper, and a photograph-like page "
        "(smooth shading, a grain of ±6).\n")
    for title, table in (("On 2 cores (`taskset`)", two_cores), ("On the whole machine", all_cores)):
        if table is not None:
            out.append(f"{title}: {table}\n")
    out.append(
        "Why each row's filter is still chosen, for gray and colour alike: no single filter matches it on "
        "every page. No filter at all is as small or smaller on noisy paper, but several times larger on the "
        "chart and about 1.7 times on the photograph; Average matches it on the photograph and the text line "
        "but is several times larger on the chart; Sub, Up and Paeth are larger everywhere. The trials "
        "cost about a third more processor time than one filter, spent on the compressing threads beside "
        "zlib, and less than libpng spends on one thread for the same file.\n")
