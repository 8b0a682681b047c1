#!/usr/bin/env python3
"""korvane-scan against SANE's scanimage with its test backend, on the same
pages, and the floor of writing the same bytes with dd.

    side_by_side.py TOOL [--repetitions N] [--folder DIR] [--dpi 150,300,600] > results.json

TOOL is korvane-scan in its product folder (dist/), which scans from the
Korvane Virtual Scanner. scanimage must be on PATH (Debian: sane-utils);
its test backend is enabled through a private SANE_CONFIG_DIR whose
test.conf lifts the 200 mm cap and the rounding of the geometry, and the
scan area is given in millimetres so that both tools make exactly the same
number of pixels (checked in every file written).

For every page (gray and colour, each resolution) and format (PNM, PNG,
uncompressed TIFF) the three runs alternate, their order rotating from one
repetition to the next, into the same folder (tmpfs by default, so the disk
does not count), each output removed before the next run. Every run is
timed from fork to exit (wall) with its CPU time and peak resident memory
from wait4(). scanimage sometimes hangs at exit, so every run has a
timeout; a run that times out is recorded as such and not counted.
"""
import argparse
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time

SOURCE = "Korvane Virtual Scanner"
TIME = "/usr/bin/time"
TIMEOUT_SECONDS = 60
FORMATS = ("pnm", "png", "tiff")
MODES = {"gray": ("gray", "Gray", 1), "color": ("color", "Color", 3)}
A4_MM = (210, 297)


def length(mm):
    """Millimetres as the virtual scanner's 1/65536 inch (scan_settings.h)."""
    return (mm * 65536 * 10 + 127) // 254


def pixels_across(mm, dpi):
    """The virtual scanner's pixel count for a length: rounded, at least 1."""
    return max(1, (length(mm) * dpi + 32768) // 65536)


def sane_mm(pixels, dpi):
    """A scan length for scanimage that gives `pixels` whichever way it
    rounds: half a pixel more than the exact length."""
    return f"{(pixels + 0.5) * 25.4 / dpi:.4f}"


def run(argv, env=None):
    """Runs argv to its end (or the timeout): wall seconds, CPU seconds and
    peak resident KiB; None on timeout.

    The peak comes from GNU time around the program: a child's maximum
    resident set counts what it inherited from its parent before exec, and
    this process is larger than time. time's own start costs every tool the
    same fraction of a millisecond."""
    peak_file = os.path.join(tempfile.gettempdir(), f"korvane-side-by-side-peak.{os.getpid()}")
    argv = [TIME, "-f", "%M", "-o", peak_file] + argv
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    # The wait blocks, so the wall time is exact; the timer ends a hung run.
    timer = threading.Timer(TIMEOUT_SECONDS, os.killpg, (process.pid, signal.SIGKILL))
    timer.start()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    timer.cancel()
    process.returncode = 0  # reaped here, not by Popen
    if os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL:
        return None
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        sys.exit(f"side_by_side.py: {' '.join(argv)} exited {code}")
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak_kib": peak_kib}


def image_size(path, fmt):
    """Width and height that the file says it holds."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if fmt == "png":
        return struct.unpack(">II", head[16:24])
    if fmt == "pnm":
        fields, i = [], 2
        while len(fields) < 2:
            while head[i:i + 1].isspace():
                i += 1
            if head[i:i + 1] == b"#":
                i = head.index(b"\n", i)
                continue
            j = i
            while not head[j:j + 1].isspace():
                j += 1
            fields.append(int(head[i:j]))
            i = j
        return tuple(fields)
    # TIFF: the width and length tags of the first directory, read alone
    # (a whole file would swell this process, and so what its children
    # inherit before they exec).
    order = "<" if head[:2] == b"II" else ">"
    (ifd,) = struct.unpack(order + "I", head[4:8])
    with open(path, "rb") as f:
        f.seek(ifd)
        data = f.read(2 + 12 * 64)
    (count,) = struct.unpack(order + "H", data[:2])
    found = {}
    for k in range(min(count, 64)):
        tag, kind, _, value = struct.unpack(order + "HHI4s", data[2 + 12 * k:14 + 12 * k])
        number = struct.unpack(order + ("H" if kind == 3 else "I"), value[:2 if kind == 3 else 4])[0]
        found[tag] = number
    return found.get(256), found.get(257)


def sane_config(folder):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "dll.conf"), "w") as f:
        f.write("test\n")
    with open(os.path.join(folder, "test.conf"), "w") as f:
        # Lift the 200 mm cap and the geometry's rounding, so an A4 page
        # has exactly the pixels asked for.
        f.write("geometry_max 300\ngeometry_quant 0\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--folder")
    parser.add_argument("--dpi", default="150,300,600")
    args = parser.parse_args()
    scanimage = shutil.which("scanimage")
    if scanimage is None:
        sys.exit("side_by_side.py: scanimage is not installed (Debian: sane-utils)")
    if not os.access(TIME, os.X_OK):
        sys.exit(f"side_by_side.py: {TIME} is not installed (Debian: time)")
    base = args.folder or ("/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    work = tempfile.mkdtemp(prefix="korvane-side-by-side.", dir=base)
    config = os.path.join(work, "sane")
    sane_config(config)
    sane_env = dict(os.environ, SANE_CONFIG_DIR=config)
    pages = []
    try:
        for dpi in [int(d) for d in args.dpi.split(",")]:
            width, height = pixels_across(A4_MM[0], dpi), pixels_across(A4_MM[1], dpi)
            for mode, (ours_mode, sane_mode, channels) in MODES.items():
                image_bytes = width * height * channels
                for fmt in FORMATS:
                    extension = {"tiff": "tif"}.get(fmt, fmt)
                    ours_out = os.path.join(work, f"ours.{extension}")
                    sane_out = os.path.join(work, f"sane.{extension}")
                    floor_out = os.path.join(work, "floor.bin")
                    ours = [args.tool, "--quiet", "--source", SOURCE, "--dpi", str(dpi), "--mode", ours_mode,
                            "--output", ours_out]
                    if fmt == "tiff":
                        ours += ["--compression", "none"]
                    sane = [scanimage, "-d", "test", "--mode", sane_mode, "--depth", "8",
                            "--resolution", str(dpi), "-l", "0", "-t", "0", "-x", sane_mm(width, dpi),
                            "-y", sane_mm(height, dpi), f"--format={fmt}", "--output-file", sane_out]
                    floor = ["dd", "if=/dev/zero", f"of={floor_out}", "bs=1M", f"count={image_bytes}",
                             "iflag=count_bytes", "status=none"]
                    runs = {"ours": (ours, None, ours_out), "scanimage": (sane, sane_env, sane_out),
                            "dd": (floor, None, floor_out)}
                    order = list(runs)
                    measured = {name: [] for name in runs}
                    timeouts = {name: 0 for name in runs}
                    files = {}
                    for repetition in range(args.repetitions):
                        turn = order[repetition % 3:] + order[:repetition % 3]
                        for name in turn:
                            argv, env, out = runs[name]
                            result = run(argv, env)
                            if result is None:
                                timeouts[name] += 1
                                continue
                            measured[name].append(result)
                            files[name] = os.path.getsize(out)
                            if name != "dd" and image_size(out, fmt) != (width, height):
                                sys.exit(f"side_by_side.py: {name} wrote {image_size(out, fmt)}, "
                                         f"not {width} x {height}, into {out}")
                            os.remove(out)
                    # What scanimage's file weighs with pictures that have
                    # content, beside its default solid black.
                    pictures = {}
                    if fmt == "png":
                        for picture in ("Grid", "Color pattern"):
                            if run(sane + ["--test-picture", picture], sane_env) is not None:
                                pictures[picture] = os.path.getsize(sane_out)
                                os.remove(sane_out)
                    pages.append({"dpi": dpi, "mode": mode, "format": fmt, "width": width, "height": height,
                                  "image_bytes": image_bytes, "runs": measured, "timeouts": timeouts,
                                  "file_bytes": files, "scanimage_pictures": pictures})
                    print(f"side_by_side.py: {dpi} dpi {mode} {fmt} done", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    json.dump({"repetitions": args.repetitions, "folder": base, "timeout_seconds": TIMEOUT_SECONDS,
               "pages": pages}, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
