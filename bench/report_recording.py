"""The recording section of docs/performance.md, from recording.py's
results."""
import statistics


def section(out, results):
    out.append("## Recording a session\n")
    out.append("A page scanned by korvane-scan from the virtual scanner with `--record` (the recorder between "
               "the library and our Linux manager, writing every call and every strip's bytes, deflated) "
               "against the same page without, whole processes, medians of "
               f"{results['repetitions']} alternating runs each (`bench/recording.py`); every recorded page "
               "is byte-identical to the plain one.\n")
    out.append("| page | image | session file | plain | recorded | recorded / plain |")
    out.append("|---|---:|---:|---:|---:|---:|")
    for row in results["pages"]:
        plain = statistics.median(row["plain_seconds"]) * 1e3
        recorded = statistics.median(row["recorded_seconds"]) * 1e3
        out.append(f"| A4 {row['mode']}, {row['dpi']} dpi | {row['image_bytes'] / 1e6:.1f} MB | "
                   f"{row['session_bytes'] / 1e6:.2f} MB | {plain:.0f} ms | {recorded:.0f} ms | "
                   f"{row['ratio']:.2f} |")
    out.append("")
