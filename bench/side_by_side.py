#!/usr/bin/env python3
"""korvane-scan against SANE's scanimage reading the same backend, and the
floor no frontend can beat.

    side_by_side.py --virtual-tool TOOL --sane-tool TOOL --floor PROGRAM --bandwidth PROGRAM
                    [--quick | --smoke] [--cpus 0,1] [--repetitions N] [--folder DIR] > results.json

--sane-tool is korvane-scan in a folder whose only source is the SANE
bridge, --virtual-tool one whose only source is the Korvane Virtual
Scanner (bench/CMakeLists.txt builds both). Each set of runs is one page
(or one batch) written by every tool of the set:

- backend "test": SANE's test backend, its "Color pattern" picture for
  both tools (a private SANE_CONFIG_DIR's test.conf sets it, lifts the
  200 mm cap and the geometry's rounding), A4 through `--area a4` and
  `-x 210 -y 297`;
- backend "pnm": SANE's pnm backend serving both a realistic page (text, a
  photograph, paper noise) drawn here from a fixed seed. The backend reads
  /tmp/input.ppm and nothing else, so the script runs in a private mount
  namespace (unshare) whose /tmp is its own tmpfs, the rest of the
  machine's /tmp bound back into it;
- backend "virtual": korvane-scan from the virtual scanner against
  scanimage from the test backend, the same pixel counts, not the same
  picture (the comparison before the bridge existed).

Formats: PNM, PNG, uncompressed TIFF, PNM to standard output (into a file),
and a feeder batch to one lossless PDF against `scanimage --batch` of PNG
files followed by img2pdf. For the SANE backends every output's pixels
are decoded and must equal between the tools (and the drawn page); every
file's size is recorded. The floor is the backend's own read of the page
written as it comes into the same folder, in one process
(sane_read_floor); for the virtual scanner, `dd` of the page's bytes.

The runs of a set alternate, their order rotating from one repetition to
the next, into the same folder (tmpfs by default), each output removed
before the next run. Every run is timed from fork to exit, with its CPU
time and peak resident memory (GNU time). A run that passes the timeout is
recorded as such and not counted (scanimage sometimes hangs at exit).
"""
import argparse
import ctypes
import errno
import glob
import hashlib
import json
import os
import random
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time

TIME = "/usr/bin/time"
# scanimage now and then hangs at exit (SANE's test backend); the smoke run's
# small pages take a second or two, so a hang there costs little of its test's time.
TIMEOUT_SECONDS = 20 if os.environ.get("KORVANE_BENCH_SMOKE") == "1" else 120
A4_MM = (210, 297)
MODES = {"gray": ("gray", "Gray", 1), "color": ("color", "Color", 3)}
SINGLE_FORMATS = ("pnm", "png", "tiff", "stdout")
EXTENSIONS = {"pnm": "pnm", "png": "png", "tiff": "tif", "stdout": "pnm", "pdf": "pdf"}
TEST_SOURCE = "Noname frontend-tester"
PNM_SOURCE = "Noname PNM file reader (pnm:0)"
VIRTUAL_SOURCE = "Korvane Virtual Scanner"
FEEDER = "Automatic Document Feeder"
TEST_FEEDER_SHEETS = 10  # the test backend's feeder always holds ten
VIRTUAL_BATCH_PAGES = 20
PAGE_SEED = 28
# Python and its modules as Debian installs them (img2pdf, PIL), whichever
# python3 runs this script.
SYSTEM_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable

PLANS = {
    # dpi series of the plot, the dpi of the goals, the batches' dpi
    "full": {"series": (75, 150, 300, 600, 1200), "goal_dpi": 600, "batch_dpi": 150, "repetitions": 5},
    "quick": {"series": (75, 150, 300), "goal_dpi": 300, "batch_dpi": 75, "repetitions": 3},
    "smoke": {"series": (50,), "goal_dpi": 50, "batch_dpi": 50, "repetitions": 1},
}


def fail(message):
    sys.exit(f"side_by_side.py: {message}")


# ---------------------------------------------------------------- running

def run(argv, env=None, stdout_path=None):
    """Runs argv to its end (or the timeout): wall seconds, CPU seconds and
    peak resident KiB; None on timeout.

    The peak comes from GNU time around the program: a child's maximum
    resident set counts what it inherited from its parent before exec, and
    this process is larger than time."""
    peak_file = os.path.join(tempfile.gettempdir(), f"korvane-side-by-side-peak.{os.getpid()}")
    argv = [TIME, "-f", "%M", "-o", peak_file] + argv
    stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=stdout,
                               stderr=subprocess.PIPE, start_new_session=True)
    timer = threading.Timer(TIMEOUT_SECONDS, os.killpg, (process.pid, signal.SIGKILL))
    timer.start()
    # stderr is small (errors only); read it before the wait so a chatty
    # run cannot block on a full pipe.
    errors = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    timer.cancel()
    process.returncode = 0  # reaped here, not by Popen
    process.stderr.close()
    if stdout_path:
        stdout.close()
    if os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGKILL:
        return None
    code = os.waitstatus_to_exitcode(status)
    if code != 0:
        fail(f"{' '.join(argv[5:])} exited {code}: {errors.decode(errors='replace').strip()}")
    with open(peak_file) as f:
        peak_kib = int(f.read().split()[-1])
    os.remove(peak_file)
    return {"wall": wall, "cpu": usage.ru_utime + usage.ru_stime, "peak_kib": peak_kib}


# ---------------------------------------------------------------- pixels

def read_pnm_header(stream):
    """Magic, width, height and maxval of a binary PNM, the stream left at
    its pixels."""
    fields, token = [], b""
    magic = stream.read(2)
    while len(fields) < (2 if magic == b"P4" else 3):
        c = stream.read(1)
        if not c:
            fail("a PNM header ends early")
        if c == b"#":
            stream.readline()
        elif c.isspace():
            if token:
                fields.append(int(token))
                token = b""
        else:
            token += c
    if token:
        fields.append(int(token))
    return (magic.decode(), *fields)


def pnm_digest(stream):
    header = read_pnm_header(stream)
    digest = hashlib.sha256()
    while True:
        block = stream.read(1 << 20)
        if not block:
            break
        digest.update(block)
    return {"header": list(header), "sha256": digest.hexdigest()}


DECODERS = {"png": ["pngtopnm"], "tiff": ["tifftopnm", "-quiet"]}


def pixels(path, fmt):
    """The image's kind, size and a digest of its decoded samples (a PDF: a
    list, one per page, from pdfimages)."""
    if fmt == "pdf":
        folder = tempfile.mkdtemp(dir=os.path.dirname(path))
        try:
            subprocess.run(["pdfimages", "-png", path, os.path.join(folder, "page")], check=True)
            return [pixels(p, "png") for p in sorted(glob.glob(os.path.join(folder, "page-*.png")))]
        finally:
            shutil.rmtree(folder)
    if fmt in DECODERS:
        with subprocess.Popen(DECODERS[fmt] + [path], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL) as decoder:
            found = pnm_digest(decoder.stdout)
        if decoder.returncode != 0:
            fail(f"{DECODERS[fmt][0]} could not decode {path}")
        return found
    with open(path, "rb") as f:
        return pnm_digest(f)


def pixel_size(found):
    first = found[0] if isinstance(found, list) else found
    return first["header"][1], first["header"][2]


# ---------------------------------------------------------------- the page

def draw_page(path, dpi, mode):
    """A scanned office page: off-white paper with fibre noise, a heading
    and paragraphs of text, a photograph (smooth shapes with grain), all
    from a fixed seed so that every run draws the same pixels."""
    import numpy
    from PIL import Image, ImageDraw, ImageFilter, ImageFont

    rng = random.Random(PAGE_SEED)
    width, height = (round(mm * dpi / 25.4) for mm in A4_MM)
    page = Image.new("RGB", (width, height), (246, 243, 236))
    # The photograph: a few coloured blobs, blurred, enlarged.
    photo_box = (width * 52 // 100, height * 8 // 100, width * 92 // 100, height * 36 // 100)
    small = Image.new("RGB", (48, 36), (rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    sketch = ImageDraw.Draw(small)
    for _ in range(40):
        x, y, r = rng.randrange(48), rng.randrange(36), rng.randrange(2, 12)
        sketch.ellipse((x - r, y - r, x + r, y + r),
                       fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    small = small.filter(ImageFilter.GaussianBlur(2))
    photo_size = (photo_box[2] - photo_box[0], photo_box[3] - photo_box[1])
    # Texture finer than the shapes (foliage, fabric), from the same seed.
    detail = Image.frombytes("L", (240, 180), bytes(rng.randrange(256) for _ in range(240 * 180)))
    detail = detail.filter(ImageFilter.GaussianBlur(1.2)).resize(photo_size, Image.BICUBIC).convert("RGB")
    page.paste(Image.blend(small.resize(photo_size, Image.BICUBIC), detail, 0.25), photo_box[:2])
    # The text: 10 pt on 13 pt lines, a 14 pt bold heading.
    draw = ImageDraw.Draw(page)
    fonts = "/usr/share/fonts/truetype/dejavu/"
    try:
        body = ImageFont.truetype(fonts + "DejaVuSerif.ttf", max(1, round(10 * dpi / 72)))
        heading = ImageFont.truetype(fonts + "DejaVuSans-Bold.ttf", max(1, round(14 * dpi / 72)))
    except OSError:
        body = heading = ImageFont.load_default()
    margin, line = width // 10, max(1, round(13 * dpi / 72))
    draw.text((margin, height * 8 // 100), "Quarterly report", font=heading, fill=(20, 20, 24))
    letters = "etaoinshrdlucmfwypvbgkjqxz"

    def word():
        return "".join(rng.choice(letters[:rng.randrange(8, 26)]) for _ in range(rng.randrange(1, 10)))

    y = height * 12 // 100
    while y < height - 2 * margin:
        right = photo_box[0] - margin // 2 if y < photo_box[3] + line else width - margin
        text = ""
        while True:
            candidate = (text + " " + word()).strip()
            if draw.textlength(candidate, font=body) > right - margin:
                break
            text = candidate
        draw.text((margin, y), text, font=body, fill=(28, 28, 32))
        y += line * (2 if rng.random() < 0.08 else 1)
    # Paper and sensor noise over everything, from the same seed, a band
    # of rows at a time (a whole page of noise in floating point would be
    # eight times the page).
    samples = numpy.array(page if mode == "color" else page.convert("L"), dtype=numpy.uint8)
    del page
    noise = numpy.random.default_rng(PAGE_SEED)
    for top in range(0, height, 256):
        band = samples[top:top + 256]
        moved = band.astype(numpy.int16) + numpy.rint(noise.normal(0, 3, band.shape)).astype(numpy.int16)
        band[...] = numpy.clip(moved, 0, 255)
    Image.fromarray(samples).save(path)
    return width, height


# ---------------------------------------------------------------- the sets

class Tools:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.scanimage = shutil.which("scanimage")
        self.test_env = dict(os.environ, SANE_CONFIG_DIR=self.sane_config("test"))
        self.pnm_env = dict(os.environ, SANE_CONFIG_DIR=self.sane_config("pnm"))
        self.page_link = "/tmp/input.ppm"

    def sane_config(self, backend):
        folder = os.path.join(self.work, f"sane-{backend}")
        os.makedirs(folder)
        with open(os.path.join(folder, "dll.conf"), "w") as f:
            f.write(backend + "\n")
        with open(os.path.join(folder, "test.conf"), "w") as f:
            # One device; A4 exactly as asked; one picture that has content.
            f.write('number_of_devices 1\ngeometry_max 300\ngeometry_quant 0\ntest-picture "Color pattern"\n')
        return folder

    def out(self, name, fmt):
        return os.path.join(self.work, f"{name}.{EXTENSIONS[fmt]}")

    @staticmethod
    def format_arguments(fmt, ours):
        if fmt == "stdout":
            return ["--output", "-"] if ours else []
        if ours:
            return ["--compression", "none"] if fmt == "tiff" else []
        return [f"--format={fmt}"]

    def single(self, backend, dpi, mode, fmt, width, height):
        """The runs of one page: name -> (argv, env, output file, to stdout)."""
        ours_mode, sane_mode, _ = MODES[mode]
        ours_out, sane_out = self.out("ours", fmt), self.out("sane", fmt)
        to_stdout = fmt == "stdout"
        ours_file = [] if to_stdout else ["--output", ours_out]
        sane_file = [] if to_stdout else ["--output-file", sane_out]
        if backend == "pnm":
            ours = [self.args.sane_tool, "--quiet", "--source", PNM_SOURCE]
            sane = [self.scanimage, "-d", "pnm:0"]
            floor = [self.args.floor, "pnm:0", "--output", self.out("floor", "pnm")]
            env = self.pnm_env
        else:
            geometry = ["-l", "0", "-t", "0", "-x", str(A4_MM[0]), "-y", str(A4_MM[1])]
            sane = [self.scanimage, "-d", "test", "--mode", sane_mode, "--depth", "8", "--resolution", str(dpi)]
            floor = [self.args.floor, "test", "--output", self.out("floor", "pnm"), f"mode={sane_mode}", "depth=8",
                     f"resolution={dpi}", "tl-x=0", "tl-y=0", f"br-x={A4_MM[0]}", f"br-y={A4_MM[1]}"]
            env = self.test_env
            if backend == "virtual":
                # The virtual scanner's A4 rounds otherwise: ask scanimage for its pixels.
                geometry = ["-l", "0", "-t", "0", "-x", sane_mm(width, dpi), "-y", sane_mm(height, dpi)]
                ours = [self.args.virtual_tool, "--quiet", "--source", VIRTUAL_SOURCE, "--dpi", str(dpi),
                        "--mode", ours_mode]
                floor = None
            else:
                ours = [self.args.sane_tool, "--quiet", "--source", TEST_SOURCE, "--dpi", str(dpi),
                        "--mode", ours_mode, "--area", "a4"]
            sane += geometry
        runs = {"ours": (ours + ours_file + self.format_arguments(fmt, True), env, ours_out, to_stdout),
                "scanimage": (sane + sane_file + self.format_arguments(fmt, False), env, sane_out, to_stdout)}
        if floor is not None:
            runs["floor"] = (floor, env, self.out("floor", "pnm"), False)
        return runs

    def batch(self, backend, dpi, mode):
        """A feeder batch into one PDF: korvane-scan alone, scanimage's
        PNG files and img2pdf."""
        ours_mode, sane_mode, _ = MODES[mode]
        ours_out, sane_out = self.out("ours", "pdf"), self.out("sane", "pdf")
        pages = os.path.join(self.work, "batch")
        sane = [self.scanimage, "-d", "test", "--mode", sane_mode, "--depth", "8", "--resolution", str(dpi),
                "-l", "0", "-t", "0", "-x", str(A4_MM[0]), "-y", str(A4_MM[1]), "--format=png",
                f"--batch={pages}-%03d.png"]
        if backend == "test":
            ours = [self.args.sane_tool, "--quiet", "--source", TEST_SOURCE, "--area", "a4", "--batch"]
            env = self.test_env
            sane += ["--source", FEEDER]
            count = TEST_FEEDER_SHEETS
        else:
            ours = [self.args.virtual_tool, "--quiet", "--source", VIRTUAL_SOURCE, "--batch",
                    "--batch-count", str(VIRTUAL_BATCH_PAGES)]
            env = dict(self.test_env, KORVANE_VS_PAGES=str(VIRTUAL_BATCH_PAGES))
            sane += [f"--batch-count={VIRTUAL_BATCH_PAGES}"]
            count = VIRTUAL_BATCH_PAGES
        ours += ["--dpi", str(dpi), "--mode", ours_mode, "--output", ours_out]
        # What a user types: the scans, then the PDF; the page files removed.
        # The paths are the script's arguments, never part of its text.
        script = ('pages=$1 out=$2 python=$3; shift 3; '
                  '"$@" && "$python" -m img2pdf "$pages"-*.png -o "$out" && rm -f "$pages"-*.png')
        theirs = ["sh", "-c", script, "sh", pages, sane_out, SYSTEM_PYTHON] + sane
        return count, {"ours": (ours, env, ours_out, False), "scanimage+img2pdf": (theirs, env, sane_out, False)}


def sane_mm(pixels_across, dpi):
    """A scan length for scanimage that gives `pixels` whichever way it
    rounds: half a pixel more than the exact length."""
    return f"{(pixels_across + 0.5) * 25.4 / dpi:.4f}"


def virtual_pixels(mm, dpi):
    """The virtual scanner's pixel count for a length: rounded, at least 1."""
    length = (mm * 65536 * 10 + 127) // 254
    return max(1, (length * dpi + 32768) // 65536)


def measure(runs, repetitions, fmt, image_bytes, work, compare):
    """Every run of a set, alternating; the first repetition's outputs are
    decoded and checked. Returns measured, timeouts, file sizes, pixels."""
    floor_out = os.path.join(work, "floor.bin")
    if image_bytes and "floor" not in runs:
        runs = dict(runs, dd=(["dd", "if=/dev/zero", f"of={floor_out}", "bs=1M", f"count={image_bytes}",
                               "iflag=count_bytes", "status=none"], None, floor_out, False))
    order = list(runs)
    measured = {name: [] for name in runs}
    timeouts = {name: 0 for name in runs}
    files, found = {}, {}
    for repetition in range(repetitions):
        turn = order[repetition % len(order):] + order[:repetition % len(order)]
        for name in turn:
            argv, env, out, to_stdout = runs[name]
            result = run(argv, env, out if to_stdout else None)
            if result is None:
                timeouts[name] += 1
                print(f"side_by_side.py: {name} timed out after {TIMEOUT_SECONDS} s: {' '.join(argv)}",
                      file=sys.stderr)
                continue
            measured[name].append(result)
            if out is None:
                continue
            size = os.path.getsize(out)
            if name in files and files[name] != size:
                fail(f"{name} wrote {size} bytes, {files[name]} before, into {out}")
            files[name] = size
            if name not in found and name not in ("dd", "floor"):
                found[name] = pixels(out, "pdf" if fmt == "pdf" else ("pnm" if fmt == "stdout" else fmt))
            os.remove(out)
    tools = [found[name] for name in found]
    if compare and len(tools) >= 2 and any(t != tools[0] for t in tools):
        fail(f"the tools' pixels differ: {json.dumps(found)}")
    return measured, timeouts, files, found


# ---------------------------------------------------------------- main

def test_backend_pixels(tools, dpi):
    """The width and height of the test backend's A4 page at dpi: a gray
    page scanned once (scanimage prints no parameters without a scan)."""
    probe = os.path.join(tools.work, "probe.pnm")
    run([tools.scanimage, "-d", "test", "--mode", "Gray", "--depth", "8", "--resolution", str(dpi), "-l", "0",
         "-t", "0", "-x", str(A4_MM[0]), "-y", str(A4_MM[1]), "--format=pnm", "--output-file", probe],
        tools.test_env)
    with open(probe, "rb") as f:
        header = read_pnm_header(f)
        # The backend ignores a key of test.conf it does not know and serves
        # solid black, which compresses a thousand to one.
        if len(set(f.read())) < 2:
            fail("the test backend served a page of one value, not its colour pattern (test.conf)")
    os.remove(probe)
    return header[1], header[2]


def in_private_namespace():
    """True in the namespace private_tmp made: the marker it sets, and a
    user namespace of our own (its uid map is not the whole identity map
    of the first namespace)."""
    if os.environ.get("KORVANE_SIDE_BY_SIDE_NAMESPACE") != "1":
        return False
    with open("/proc/self/uid_map") as f:
        return f.read().split() != ["0", "0", "4294967295"]


def private_tmp():
    """Enters a mount namespace of our own whose /tmp is a tmpfs of its own
    (the pnm backend reads /tmp/input.ppm); False where that is refused.
    Everything else in the machine's /tmp (this tree, its builds, may be
    there) is bound back into it, so only the page is private."""
    if in_private_namespace():
        cover_tmp()
        return True
    unshare = shutil.which("unshare")
    if unshare is None or subprocess.run([unshare, "-rm", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        return False
    env = dict(os.environ, KORVANE_SIDE_BY_SIDE_NAMESPACE="1")
    os.execve(unshare, [unshare, "-rm", sys.executable, "-B", os.path.abspath(__file__)] + sys.argv[1:], env)
    return False  # not reached


def cover_tmp():
    """Mounts the private tmpfs on /tmp and binds each entry of the /tmp it
    covers back in place, but the pnm backend's input files. The binds are
    made by mount(2) itself from a descriptor of the covered /tmp: mount(8)
    would resolve the descriptor's path to the new, empty /tmp."""
    libc = ctypes.CDLL(None, use_errno=True)
    bind_recursive = 4096 | 16384  # MS_BIND | MS_REC
    old_tmp = os.open("/tmp", os.O_RDONLY | os.O_DIRECTORY)
    try:
        names = [n for n in os.listdir(old_tmp) if n not in ("input.ppm", "input.pgm")]
        subprocess.run(["mount", "-t", "tmpfs", "side-by-side", "/tmp"], check=True)
        for name in names:
            target = os.path.join("/tmp", name)
            try:
                mode = os.lstat(name, dir_fd=old_tmp).st_mode
                if stat.S_ISLNK(mode):
                    os.symlink(os.readlink(name, dir_fd=old_tmp), target)
                    continue
            except FileNotFoundError:
                continue  # another program's temporary file, gone since
            if stat.S_ISDIR(mode):
                os.mkdir(target)
            else:
                open(target, "wb").close()
            source = "/proc/self/fd/%d/%s" % (old_tmp, name)
            if libc.mount(source.encode(), target.encode(), None, bind_recursive, None) != 0:
                error = ctypes.get_errno()
                if error != errno.ENOENT:
                    raise OSError(error, "cannot bind %s back into the private /tmp" % name)
    finally:
        os.close(old_tmp)


def bandwidth(program):
    output = subprocess.run([program], check=True, capture_output=True, text=True).stdout
    return json.loads(output)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--virtual-tool", required=True)
    parser.add_argument("--sane-tool")
    parser.add_argument("--floor")
    parser.add_argument("--bandwidth", required=True)
    parser.add_argument("--cpus", help="the cores to run on, as taskset counts them (e.g. 0,1)")
    parser.add_argument("--repetitions", type=int)
    parser.add_argument("--folder")
    plan_choice = parser.add_mutually_exclusive_group()
    plan_choice.add_argument("--quick", action="store_const", const="quick", dest="plan")
    plan_choice.add_argument("--smoke", action="store_const", const="smoke", dest="plan")
    args = parser.parse_args()
    plan = PLANS[args.plan or "full"]
    repetitions = args.repetitions or plan["repetitions"]
    if shutil.which("scanimage") is None:
        fail("scanimage is not installed (Debian: sane-utils)")
    if not os.access(TIME, os.X_OK):
        fail(f"{TIME} is not installed (Debian: time)")
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    has_pnm = private_tmp()
    sane = args.sane_tool is not None and args.floor is not None
    base = args.folder or ("/dev/shm" if os.path.isdir("/dev/shm") else tempfile.gettempdir())
    work = tempfile.mkdtemp(prefix="korvane-side-by-side.", dir=base)
    results = {"plan": args.plan or "full", "repetitions": repetitions, "folder": base,
               "timeout_seconds": TIMEOUT_SECONDS, "cpus": sorted(os.sched_getaffinity(0)),
               "bandwidth_before": bandwidth(args.bandwidth), "pnm_backend": has_pnm, "sane_bridge": sane,
               "pages": []}
    pages = results["pages"]
    tools = Tools(args, work)

    def single(backend, dpi, mode, fmt, width=None, height=None, compare_with=None):
        """One page; without a size, the one the test backend gives for A4
        (it truncates), which both tools must then write."""
        if width is None:
            width, height = test_backend_pixels(tools, dpi)
        image_bytes = width * height * MODES[mode][2]
        runs = tools.single(backend, dpi, mode, fmt, width, height)
        measured, timeouts, files, found = measure(runs, repetitions, fmt, image_bytes, work, backend != "virtual")
        if compare_with is not None and any(f != compare_with for f in found.values()):
            fail(f"{backend} {dpi} dpi {mode} {fmt}: pixels differ from the page served")
        for name, f in found.items():
            if pixel_size(f) != (width, height):
                fail(f"{name} wrote {pixel_size(f)}, not {width} x {height} ({backend} {dpi} dpi {mode} {fmt})")
        pages.append({"backend": backend, "dpi": dpi, "mode": mode, "format": fmt, "width": width,
                      "height": height, "pages": 1, "image_bytes": image_bytes, "runs": measured,
                      "timeouts": timeouts, "file_bytes": files, "pixels_equal": backend != "virtual"})
        print(f"side_by_side.py: {backend} {dpi} dpi {mode} {fmt} done", file=sys.stderr)

    try:
        # The plot's series: colour PNM from 75 dpi up, and the goals' page in every format.
        for dpi in plan["series"]:
            if sane:
                single("test", dpi, "color", "pnm")
            single("virtual", dpi, "color", "pnm", *(virtual_pixels(mm, dpi) for mm in A4_MM))
        goal = plan["goal_dpi"]
        for mode in MODES:
            for fmt in SINGLE_FORMATS:
                if mode == "color" and fmt == "pnm":
                    continue  # measured in the series
                if sane:
                    single("test", goal, mode, fmt)
                single("virtual", goal, mode, fmt, *(virtual_pixels(mm, goal) for mm in A4_MM))
        if sane and has_pnm:
            for mode in MODES:
                served = os.path.join(work, f"page.{'ppm' if mode == 'color' else 'pgm'}")
                width, height = draw_page(served, goal, mode)
                with open(served, "rb") as f:
                    drawn = pnm_digest(f)
                if os.path.lexists(tools.page_link):
                    os.remove(tools.page_link)
                os.symlink(served, tools.page_link)
                for fmt in SINGLE_FORMATS:
                    single("pnm", goal, mode, fmt, width, height, drawn)
                os.remove(served)
        batch_dpi = plan["batch_dpi"]
        for backend in (["test"] if sane else []) + ["virtual"]:
            count, runs = tools.batch(backend, batch_dpi, "color")
            measured, timeouts, files, found = measure(runs, repetitions, "pdf", 0, work, backend == "test")
            if any(len(f) != count for f in found.values()):
                fail(f"{backend} batch: {[len(f) for f in found.values()]} pages, not {count}")
            width, height = pixel_size(found["ours"])
            pages.append({"backend": backend, "dpi": batch_dpi, "mode": "color", "format": "pdf",
                          "width": width, "height": height, "pages": count, "image_bytes": width * height * 3,
                          "runs": measured, "timeouts": timeouts, "file_bytes": files,
                          "pixels_equal": backend == "test"})
            print(f"side_by_side.py: {backend} batch of {count} done", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    results["bandwidth_after"] = bandwidth(args.bandwidth)
    json.dump(results, sys.stdout, indent=1)
    print()


if __name__ == "__main__":
    main()
