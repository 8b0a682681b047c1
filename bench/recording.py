#!/usr/bin/env python3
"""A page scanned by korvane-scan with --record against the same page
without: what recording a session costs a user.

    recording.py TOOL [--repetitions N] [--folder DIR] > results.json

TOOL is korvane-scan in a folder that holds the recorder (recorder/ beside
it) and the virtual scanner. For each page the two runs alternate, their
order swapping from one repetition to the next, into the same folder
(tmpfs by default, so the disk does not count); each run is timed from
start to exit. Every recorded page must be byte-identical to the plain
one, or the script fails: recording must not change what the host gets.
With KORVANE_BENCH_SMOKE set, one small page once.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT_SECONDS = 120
PAGES = [("gray", 300), ("color", 300)]
SMOKE_PAGES = [("gray", 50)]


def scan(tool, mode, dpi, output, session=None):
    argv = [tool, "--mode", mode, "--dpi", str(dpi), "-o", output, "--quiet"]
    if session is not None:
        argv[1:1] = ["--record", session]
    # A blocking wait with a timer for the timeout: a wait given a timeout
    # polls with growing sleeps, which rounds every run up to the next
    # sleep's end (16, 32, 64 ms).
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL)
    timer = threading.Timer(TIMEOUT_SECONDS, process.kill)
    timer.start()
    code = process.wait()
    seconds = time.perf_counter() - start
    timer.cancel()
    if code != 0:
        sys.exit(f"recording.py: {' '.join(argv)} exited {code}")
    return seconds


def read(path):
    with open(path, "rb") as f:
        return f.read()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--folder", default="/dev/shm" if os.path.isdir("/dev/shm") else None)
    args = parser.parse_args()
    smoke = os.environ.get("KORVANE_BENCH_SMOKE", "0") not in ("", "0")
    pages = SMOKE_PAGES if smoke else PAGES
    repetitions = 1 if smoke else args.repetitions
    rows = []
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        plain_file = os.path.join(folder, "plain.pnm")
        recorded_file = os.path.join(folder, "recorded.pnm")
        session = os.path.join(folder, "page.korvane-session")
        for mode, dpi in pages:
            plain, recorded = [], []
            image_bytes = session_bytes = 0
            for repetition in range(repetitions + 1):
                order = ("plain", "recorded") if repetition % 2 == 0 else ("recorded", "plain")
                for which in order:
                    if which == "plain":
                        seconds = scan(args.tool, mode, dpi, plain_file)
                    else:
                        seconds = scan(args.tool, mode, dpi, recorded_file, session)
                    # The first repetition only warms the caches.
                    if repetition > 0 or repetitions == 1:
                        (plain if which == "plain" else recorded).append(seconds)
                image = read(plain_file)
                if read(recorded_file) != image:
                    sys.exit(f"recording.py: the recorded {mode} page at {dpi} dpi differs from the plain one")
                image_bytes = len(image)
                session_bytes = os.path.getsize(session)
                for path in (plain_file, recorded_file, session):
                    os.remove(path)
            rows.append({
                "mode": mode, "dpi": dpi, "image_bytes": image_bytes, "session_bytes": session_bytes,
                "plain_seconds": plain, "recorded_seconds": recorded,
                "ratio": statistics.median(recorded) / statistics.median(plain),
            })
    result = {"repetitions": repetitions, "pages": rows}
    # Held to some cores (taskset), the run says which.
    cores = sorted(os.sched_getaffinity(0))
    if len(cores) < os.cpu_count():
        result["cpus"] = cores
    json.dump(result, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
