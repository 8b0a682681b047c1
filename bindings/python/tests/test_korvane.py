"""The Python binding against libKorvane.so, our Linux Data Source Manager
(loaded as TWAINDSM.DLL) and the virtual scanner: pages compared byte for
byte with the chart, which chart_pnm writes."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ["KORVANE_PYTHON_BINDING"])
import korvane  # noqa: E402

SCANNER = "Korvane Virtual Scanner"
CHART_PNM = os.environ["KORVANE_CHART_PNM"]
MODES = {"bw": korvane.PIXEL_BW, "gray": korvane.PIXEL_GRAY, "rgb": korvane.PIXEL_RGB}
# A4 as the scanner renders it at each resolution.
PAGES = {75: (620, 877), 150: (1240, 1754)}


def chart(width, height, mode, page=1):
    """The chart's rows as a memory transfer sends them, unpadded."""
    with tempfile.TemporaryDirectory() as work:
        path = os.path.join(work, "chart.pnm")
        subprocess.run([CHART_PNM, str(width), str(height), mode, path, str(page)], check=True,
                       timeout=60)
        with open(path, "rb") as f:
            data = f.read()
    # Header: kind, size, and for PGM/PPM the maximum value, each on a line.
    lines = 2 if mode == "bw" else 3
    pixels = data.split(b"\n", lines)[lines]
    # PBM's 1 is black; the chart's 0 is.
    return bytes(255 - b for b in pixels) if mode == "bw" else pixels


class Pages(unittest.TestCase):
    def test_every_mode_at_two_resolutions_is_the_chart(self):
        for dpi, (width, height) in sorted(PAGES.items()):
            for mode, pixel_type in sorted(MODES.items()):
                with self.subTest(dpi=dpi, mode=mode):
                    with korvane.Manager() as twain, twain.open(SCANNER) as source:
                        source.pixel_type = pixel_type
                        source.resolution = dpi
                        self.assertEqual(source.pixel_type, pixel_type)
                        self.assertEqual(source.resolution, (dpi, dpi))
                        info, image = source.scan()
                    self.assertEqual((info.width, info.length), (width, height))
                    self.assertEqual(info.pixel_type, pixel_type)
                    self.assertTrue(image == chart(width, height, mode),
                                    "the page differs from the chart")

    def test_strips_arrive_in_order_and_cover_the_page(self):
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            source.pixel_type = korvane.PIXEL_GRAY
            source.resolution = 75
            pages = 0
            for page in source.pages():
                pages += 1
                next_row = 0
                strips = 0
                for strip in page.strips():
                    self.assertEqual(strip.y_offset, next_row)
                    self.assertEqual(len(strip.data), strip.rows * strip.bytes_per_row)
                    next_row += strip.rows
                    strips += 1
                self.assertEqual(next_row, page.info.length)
                self.assertGreater(strips, 1)
            self.assertEqual(pages, 1)

    def test_a_jpeg_page_is_its_stream_in_strips_within_the_buffer(self):
        os.environ["KORVANE_VS_PREFERRED_BUFFER"] = "1000"
        try:
            with korvane.Manager() as twain, twain.open(SCANNER) as source:
                source.pixel_type = korvane.PIXEL_GRAY
                source.resolution = 75
                source.set_capability(0x0100, 4, korvane.COMPRESSION_JPEG)  # ICAP_COMPRESSION, UINT16
                for page in source.pages():
                    self.assertEqual(page.info.compression, korvane.COMPRESSION_JPEG)
                    strips = list(page.strips())
                    with self.assertRaises(korvane.KorvaneError):
                        page.read()
                    break
        finally:
            del os.environ["KORVANE_VS_PREFERRED_BUFFER"]
        stream = b"".join(strip.data for strip in strips)
        self.assertGreater(len(strips), 10)
        self.assertTrue(all(s.compression == korvane.COMPRESSION_JPEG and len(s.data) <= 1000 for s in strips))
        self.assertEqual((stream[:2], stream[-2:]), (b"\xff\xd8", b"\xff\xd9"))


class Batches(unittest.TestCase):
    def setUp(self):
        # The scanner reads its feeder from the environment when opened.
        os.environ["KORVANE_VS_PAGES"] = "3"

    def tearDown(self):
        del os.environ["KORVANE_VS_PAGES"]

    def test_every_page_of_a_feeder_batch_is_its_own_chart(self):
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            source.pixel_type = korvane.PIXEL_GRAY
            source.resolution = 75
            source.xfer_count = -1
            self.assertEqual(source.xfer_count, -1)
            self.assertTrue(source.feeder_loaded)
            images = [page.read() for page in source.pages(timeout=30)]
        self.assertEqual(len(images), 3)
        for number, image in enumerate(images, 1):
            self.assertTrue(image == chart(620, 877, "gray", number), "page %d" % number)

    def test_leaving_a_batch_early_discards_the_rest_and_disables(self):
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            source.pixel_type = korvane.PIXEL_BW
            source.resolution = 75
            for page in source.pages(timeout=30):
                break
            # Disabled again: it can be enabled for a new batch at once.
            self.assertEqual(len([p.read() for p in source.pages(timeout=30)]), 3)


    def test_a_page_kept_past_its_turn_raises_and_the_next_page_is_whole(self):
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            source.pixel_type = korvane.PIXEL_GRAY
            source.resolution = 75
            kept, late, images = [], None, []
            for page in source.pages(timeout=30):
                if not kept:
                    late = page.strips()
                    next(late)  # one strip of the first page, then on to the next
                elif len(kept) == 1:
                    for stale in (lambda: kept[0].read(), lambda: next(late)):
                        with self.assertRaises(korvane.KorvaneError) as raised:
                            stale()
                        self.assertEqual(raised.exception.status, korvane.WRONG_STATE)
                    kept[0].end()  # no longer its turn: ends nothing
                    images.append(page.read())
                else:
                    images.append(page.read())
                kept.append(page)
        self.assertEqual(len(kept), 3)
        for number, image in enumerate(images, 2):
            self.assertTrue(image == chart(620, 877, "gray", number), "page %d" % number)


class Timeouts(unittest.TestCase):
    def test_a_timeout_the_c_interface_cannot_hold_is_refused_before_enabling(self):
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            for seconds in (-1, -0.001, 4294967.295, 4294967.296, 1e12, float("nan")):
                with self.subTest(seconds=seconds):
                    with self.assertRaises(ValueError):
                        next(source.pages(timeout=seconds))
            # Nothing was enabled: the longest limit still scans at once.
            pages = source.pages(timeout=4294967.294)
            self.assertTrue(next(pages).read())
            pages.close()


class Threads(unittest.TestCase):
    def test_a_call_from_another_thread_raises_wrong_state(self):
        import threading
        with korvane.Manager() as twain, twain.open(SCANNER) as source:
            source.pixel_type = korvane.PIXEL_GRAY
            raised = []

            def other():
                for call in (lambda: setattr(source, "pixel_type", korvane.PIXEL_RGB), twain.close):
                    try:
                        call()
                    except korvane.KorvaneError as error:
                        raised.append(error.status)
            thread = threading.Thread(target=other)
            thread.start()
            thread.join(30)
            self.assertEqual(raised, [korvane.WRONG_STATE] * 2)
            self.assertEqual(source.pixel_type, korvane.PIXEL_GRAY)  # still open


class Declarations(unittest.TestCase):
    def test_the_binding_declares_every_function_of_the_header(self):
        with open(os.environ["KORVANE_C_HEADER"]) as f:
            declared = set(re.findall(r"KORVANE_CALL (korvane_\w+)\(", f.read()))
        self.assertEqual(set(korvane._FUNCTIONS), declared)


class Errors(unittest.TestCase):
    def test_failures_raise_with_their_status_and_condition(self):
        with korvane.Manager() as twain:
            self.assertIn(SCANNER, twain.sources())
            with self.assertRaises(korvane.KorvaneError) as raised:
                twain.open("No Such Scanner")
            self.assertEqual(raised.exception.status, korvane.END_OF_LIST)
            with twain.open(SCANNER) as source:
                with self.assertRaises(korvane.KorvaneError) as raised:
                    source.resolution = float("nan")
                self.assertEqual(raised.exception.status, korvane.BAD_ARGUMENT)
                self.assertEqual(raised.exception.condition, 10)
            # Closed by the with block: settings are out of order now.
            with self.assertRaises(korvane.KorvaneError) as raised:
                source.pixel_type = korvane.PIXEL_RGB
            self.assertEqual(raised.exception.status, korvane.WRONG_STATE)
            self.assertIn("out of order", str(raised.exception))


class Loading(unittest.TestCase):
    """What a host is told when the library or the manager is not where it
    was looked for, and the install's note that finds the library."""

    def run_binding(self, code, folder=None, **environment):
        env = dict(os.environ)
        for name, value in environment.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        script = "import sys; sys.path.insert(0, %r)\nimport korvane\n%s" % (
            folder or os.environ["KORVANE_PYTHON_BINDING"], code)
        return subprocess.run([sys.executable, "-B", "-c", script], env=env, capture_output=True,
                              text=True, timeout=60)

    def copied_binding(self, work):
        folder = os.path.join(work, "site")
        os.makedirs(folder)
        with open(os.path.join(os.environ["KORVANE_PYTHON_BINDING"], "korvane.py")) as f:
            source = f.read()
        with open(os.path.join(folder, "korvane.py"), "w") as f:
            f.write(source)
        return folder

    def test_a_missing_library_names_each_place_looked_in(self):
        named = self.run_binding("korvane.load()", KORVANE_LIBRARY="/nowhere/libKorvane.so")
        self.assertNotEqual(named.returncode, 0)
        self.assertIn("KORVANE_LIBRARY or load() named /nowhere/libKorvane.so", named.stderr)
        with tempfile.TemporaryDirectory() as work:
            folder = self.copied_binding(work)
            searched = self.run_binding("korvane.load()", folder, KORVANE_LIBRARY=None,
                                        LD_LIBRARY_PATH="/no/such/folder")
        self.assertNotEqual(searched.returncode, 0)
        self.assertIn("OSError: Korvane's library could not be loaded: looked for libKorvane.so at "
                      + os.path.join(folder, "libKorvane.so") + " (beside korvane.py)",
                      searched.stderr)
        self.assertIn("LD_LIBRARY_PATH=/no/such/folder", searched.stderr)

    def test_the_install_note_beside_the_binding_finds_its_library(self):
        with tempfile.TemporaryDirectory() as work:
            folder = self.copied_binding(work)
            library = os.path.realpath(os.environ["KORVANE_LIBRARY"])
            with open(os.path.join(folder, "korvane-library.txt"), "w") as f:
                f.write(os.path.relpath(library, folder) + "\n")
            found = self.run_binding("print(korvane.load()._name)", folder, KORVANE_LIBRARY=None)
        self.assertEqual(found.returncode, 0, found.stderr)
        self.assertEqual(found.stdout.strip(), library)

    def test_a_missing_manager_names_the_files_and_where_they_were_looked_for(self):
        missing = self.run_binding(
            "try:\n    korvane.Manager()\nexcept korvane.KorvaneError as e:\n"
            "    print(e.status == korvane.NO_MANAGER, e)", LD_LIBRARY_PATH=None)
        self.assertEqual(missing.returncode, 0, missing.stderr)
        self.assertTrue(missing.stdout.startswith("True connecting to TWAIN (looked for twain_32.dll, "
                                                  "then TWAINDSM.DLL, beside the program ("),
                        missing.stdout)
        self.assertIn("LD_LIBRARY_PATH (unset)", missing.stdout)
        self.assertIn("could not be loaded", missing.stdout)


if __name__ == "__main__":
    unittest.main()
