"""The recording section of docs/performance.md, from recording.py's
results: one run on two cores and one on the whole machine."""
import statistics


def section(out, runs):
    out.append("## Recording a session\n")
    out.append("A page scanned by korvane-scan from the virtual scanner with `--record` (the recorder between "
               "the library and our Linux manager, writing every call and every strip's bytes, deflated on "
               "the recorder's threads: one a core the process may use, up to four) against the same page "
               "without, whole processes, medians of "
               f"{runs[0]['repetitions']} alternating runs each (`bench/recording.py`), on two cores and on "
               "the whole machine; every recorded page is byte-identical to the plain one.\n")
    out.append("| page | cores | image | session file | plain | recorded | recorded / plain |")
    out.append("|---|---|---:|---:|---:|---:|---:|")
    for results in runs:
        cores = results.get("cpus")
        where = "all" if cores is None else ",".join(str(c) for c in cores)
        for row in results["pages"]:
            plain = statistics.median(row["plain_seconds"]) * 1e3
            recorded = statistics.median(row["recorded_seconds"]) * 1e3
            out.append(f"| A4 {row['mode']}, {row['dpi']} dpi | {where} | {row['image_bytes'] / 1e6:.1f} MB | "
                       f"{row['session_bytes'] / 1e6:.2f} MB | {plain:.1f} ms | {recorded:.1f} ms | "
                       f"{row['ratio']:.2f} |")
    out.append("")
