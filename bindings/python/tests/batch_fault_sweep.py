"""The Python binding's feeder batch with calls of the Win32 layer failing:
one process per point (the first, middle and last calls of every operation
a clean batch makes; KORVANE_PY_SWEEP=full takes every call), then every
pair of operations at once (the middle call of one, the last of the
other). Each point must end by itself with the clean batch's pages or a
KorvaneError, never another exception, a crash, a hang or a batch of no
pages with nothing raised (a failure passed off as a cancel); and the next
batch in the same process, the failures past, must be the clean one.

The child loads the fault plan (KORVANE_FAULT_PLAN, a library whose
constructor arms KORVANE_SCAN_FAULTS and whose destructor writes every
operation's calls to KORVANE_SCAN_FAULT_COUNTS) before the binding.

    batch_fault_sweep.py            the sweep
    batch_fault_sweep.py --child    batches until one is whole (three at most)
"""

import ctypes
import hashlib
import os
import subprocess
import sys
import tempfile

SCANNER = "Korvane Virtual Scanner"
PAGES = "3"
# A lost event (a failed DispatchMessageA) leaves the wait to its limit.
WAIT_SECONDS = 2
CHILD_SECONDS = 60


def batch():
    import korvane
    with korvane.Manager() as twain, twain.open(SCANNER) as source:
        source.pixel_type = korvane.PIXEL_GRAY
        source.resolution = 50
        source.xfer_count = -1
        digest = hashlib.sha256()
        pages = 0
        for page in source.pages(timeout=WAIT_SECONDS):
            digest.update(page.read())
            pages += 1
    return "%d pages %s" % (pages, digest.hexdigest())


def child():
    ctypes.CDLL(os.environ["KORVANE_FAULT_PLAN"], mode=ctypes.RTLD_GLOBAL)
    sys.path.insert(0, os.environ["KORVANE_PYTHON_BINDING"])
    import korvane
    # The counting run counts one batch; otherwise batches until one is
    # whole, one more than there are failures at most.
    tries = 1 if os.environ.get("KORVANE_SCAN_FAULT_COUNTS") else 3
    for _ in range(tries):
        try:
            result = batch()
        except korvane.KorvaneError as e:
            print("error: status %d: %s" % (e.status, e))
            continue
        print(result)
        if not result.startswith("0 pages"):
            break
    sys.stdout.flush()


def run(faults, counts=None):
    env = dict(os.environ, KORVANE_VS_PAGES=PAGES, KORVANE_SCAN_FAULTS=faults,
               KORVANE_SCAN_FAULT_COUNTS=counts or "")
    try:
        done = subprocess.run([sys.executable, "-B", __file__, "--child"], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=CHILD_SECONDS)
    except subprocess.TimeoutExpired:
        return None, "hung for %d s" % CHILD_SECONDS
    return done.returncode, done.stdout.decode(errors="replace")


def points(calls, full):
    if full or calls <= 3:
        return list(range(1, calls + 1))
    return sorted({1, (calls + 1) // 2, calls})


def main():
    full = os.environ.get("KORVANE_PY_SWEEP") == "full"
    with tempfile.TemporaryDirectory() as work:
        counts_path = os.path.join(work, "counts")
        rc, out = run("", counts_path)
        lines = out.splitlines()
        if rc != 0 or len(lines) != 1 or lines[0].startswith(("error", "0 pages")):
            print("the clean batch failed (exit %s):\n%s" % (rc, out))
            return 1
        clean = lines[0]
        with open(counts_path) as f:
            counts = {name: int(n) for name, n in (line.split() for line in f) if int(n) > 0}
    runs = [("%s:%d" % (op, n)) for op, calls in sorted(counts.items()) for n in points(calls, full)]
    ops = sorted(counts)
    pairs = [(a, b) for a in ops for b in ops if a != b]
    runs += ["%s:%d,%s:%d" % (a, (counts[a] + 1) // 2, b, counts[b]) for a, b in pairs]
    failed, outcomes = [], {"clean": 0, "failed": 0}
    for faults in runs:
        rc, out = run(faults)
        lines = out.splitlines() if rc is not None else []
        allowed = faults.count(",") + 2
        ends_clean = bool(lines) and lines[-1] == clean and len(lines) <= allowed
        failures = lines[:-1] if ends_clean else lines
        for line in failures:
            # A batch of no pages, with nothing raised, is a failure passed
            # off as the user's cancel (the scanner holds three pages).
            if line.startswith("error: status "):
                continue
            ends_clean = False
        if rc != 0 or not ends_clean:
            failed.append("%s: exit %s, %s" % (faults, rc, out.strip()[-600:]))
        elif len(lines) == 1:
            outcomes["clean"] += 1
        else:
            outcomes["failed"] += 1
    for f in failed:
        print("FAILED " + f)
    print("KORVANE-FIGURES python sweep: %s, %d points (%d single, %d double): %d the clean batch, "
          "%d a KorvaneError, %d failed" % (
              ", ".join("%s %d" % kv for kv in sorted(counts.items())), len(runs),
              len(runs) - len(pairs), len(pairs),
              outcomes["clean"], outcomes["failed"], len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--child"]:
        child()
    else:
        sys.exit(main())
