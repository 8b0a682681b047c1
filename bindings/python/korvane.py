"""Korvane from Python: TWAIN image acquisition through the library's C
interface (KorvaneC.h), with ctypes and nothing else.

    import korvane

    with korvane.Manager() as twain:
        with twain.open("Korvane Virtual Scanner") as source:
            source.pixel_type = korvane.PIXEL_GRAY
            source.resolution = 150
            for page in source.pages():
                print(page.info.width, page.info.length)
                image = page.read()          # the rows, unpadded

Every call runs on the thread that made the manager: one from another
thread raises KorvaneError with WRONG_STATE, and nothing is sent. A failing
call raises KorvaneError, which carries the status, the condition code and
their texts. A page is valid in its turn of the iteration over pages only:
once the next is asked for, its calls raise WRONG_STATE (a Strip's data is
a copy, and stays). A timeout is 0 to 4294967.294 seconds; ValueError for
any other.

The library is Korvane.dll on Windows and libKorvane.so elsewhere, found
beside this file, then in the install this file came with (the file
korvane-library.txt beside it, which the install writes, says where), then
by the system's search; KORVANE_LIBRARY names it outright. When it cannot
be loaded, or the library finds no TWAIN Data Source Manager, the error
says what was looked for and where.
"""

import ctypes
import os
import sys
import threading

__all__ = [
    "KorvaneError", "Manager", "Source", "Page", "Strip", "ImageInfo", "Area", "load",
    "PIXEL_BW", "PIXEL_GRAY", "PIXEL_RGB", "PIXEL_PALETTE",
]

# Status codes (KorvaneC.h).
SUCCESS = 0
FAILURE = 1
CHECK_STATUS = 2
CANCEL = 3
XFER_DONE = 6
END_OF_LIST = 7
BAD_ARGUMENT = 0x100
WRONG_STATE = 0x101
NO_MEMORY = 0x102
NO_MANAGER = 0x103
TIMED_OUT = 0x104

PIXEL_BW = 0
PIXEL_GRAY = 1
PIXEL_RGB = 2
PIXEL_PALETTE = 3

# ICAP_COMPRESSION's values (TWCP_*) that strips and images report.
COMPRESSION_NONE = 0
COMPRESSION_JPEG = 6
_DONT_CARE_16 = 0xFFFF

NAME_SIZE = 34

_u16 = ctypes.c_uint16
_u32 = ctypes.c_uint32
_i32 = ctypes.c_int32
_status = ctypes.c_int32
_handle = ctypes.c_void_p


class Area(ctypes.Structure):
    """The frame to scan, in the source's unit (inches unless changed)."""
    _fields_ = [("left", ctypes.c_double), ("top", ctypes.c_double),
                ("right", ctypes.c_double), ("bottom", ctypes.c_double)]

    def __repr__(self):
        return "Area(%g, %g, %g, %g)" % (self.left, self.top, self.right, self.bottom)


class ImageInfo(ctypes.Structure):
    _fields_ = [("x_resolution", ctypes.c_double), ("y_resolution", ctypes.c_double),
                ("width", _i32), ("length", _i32), ("samples_per_pixel", _i32),
                ("bits_per_sample", _i32 * 8), ("bits_per_pixel", _i32), ("planar", _i32),
                ("pixel_type", _i32), ("compression", _i32), ("reserved", _i32)]

    @property
    def row_bytes(self):
        """Bytes of one row without padding."""
        return (self.width * self.bits_per_pixel + 7) // 8


class _StripRecord(ctypes.Structure):
    _fields_ = [("compression", _u32), ("bytes_per_row", _u32), ("columns", _u32),
                ("rows", _u32), ("x_offset", _u32), ("y_offset", _u32),
                ("bytes_written", _u32), ("reserved", _u32), ("data", ctypes.c_void_p)]


assert ctypes.sizeof(Area) == 32
assert ctypes.sizeof(ImageInfo) == 80
assert ctypes.sizeof(_StripRecord) == 32 + ctypes.sizeof(ctypes.c_void_p)


class Strip(object):
    """One strip of an image; `data` is a copy, `rows` rows of
    `bytes_per_row` bytes each, the first at image row `y_offset`. A
    compressed strip (`compression` neither COMPRESSION_NONE nor unset) is
    `data` alone: its rows are as the source gave them, or unknown."""
    __slots__ = ("compression", "bytes_per_row", "columns", "rows", "x_offset", "y_offset",
                 "data")

    def __init__(self, record):
        for name in self.__slots__[:-1]:
            setattr(self, name, getattr(record, name))
        self.data = ctypes.string_at(record.data, record.bytes_written) if record.data else b""

    def __repr__(self):
        return "Strip(rows %d-%d, %d bytes)" % (self.y_offset, self.y_offset + self.rows,
                                               len(self.data))


# name: (result-free argument types); every function returns a status.
_FUNCTIONS = {
    "korvane_version": [ctypes.POINTER(_u32)] * 3,
    "korvane_status_text": [_status, ctypes.POINTER(ctypes.c_char_p)],
    "korvane_condition_text": [_u16, ctypes.POINTER(ctypes.c_char_p)],
    "korvane_host_window_create": [ctypes.c_char_p, ctypes.POINTER(_handle)],
    "korvane_host_window_destroy": [_handle],
    "korvane_manager_create": [_handle, ctypes.POINTER(_handle)],
    "korvane_manager_destroy": [_handle],
    "korvane_condition_code": [_handle, ctypes.POINTER(_u16)],
    "korvane_list_sources": [_handle, ctypes.POINTER(_handle)],
    "korvane_source_list_count": [_handle, ctypes.POINTER(_u32)],
    "korvane_source_list_name": [_handle, _u32, ctypes.POINTER(ctypes.c_char_p)],
    "korvane_source_list_release": [_handle],
    "korvane_default_source": [_handle, ctypes.c_char_p, _u32],
    "korvane_open_source": [_handle, ctypes.c_char_p],
    "korvane_choose_source": [_handle],
    "korvane_source_name": [_handle, ctypes.c_char_p, _u32],
    "korvane_close_source": [_handle],
    "korvane_get_resolution": [_handle, ctypes.POINTER(ctypes.c_double),
                               ctypes.POINTER(ctypes.c_double)],
    "korvane_set_resolution": [_handle, ctypes.c_double, ctypes.c_double],
    "korvane_get_pixel_type": [_handle, ctypes.POINTER(_u16)],
    "korvane_set_pixel_type": [_handle, _u16],
    "korvane_get_bit_depth": [_handle, ctypes.POINTER(_u16)],
    "korvane_set_bit_depth": [_handle, _u16],
    "korvane_get_area": [_handle, ctypes.POINTER(Area)],
    "korvane_set_area": [_handle, ctypes.POINTER(Area)],
    "korvane_get_brightness": [_handle, ctypes.POINTER(ctypes.c_double)],
    "korvane_set_brightness": [_handle, ctypes.c_double],
    "korvane_get_contrast": [_handle, ctypes.POINTER(ctypes.c_double)],
    "korvane_set_contrast": [_handle, ctypes.c_double],
    "korvane_get_capability": [_handle, _u16, ctypes.POINTER(_u16), ctypes.POINTER(_u32)],
    "korvane_set_capability": [_handle, _u16, _u16, _u32],
    "korvane_enable": [_handle, _i32],
    "korvane_wait_ready": [_handle],
    "korvane_disable": [_handle],
    "korvane_get_image_info": [_handle, ctypes.POINTER(ImageInfo)],
    "korvane_start_image": [_handle],
    "korvane_read_strip": [_handle, ctypes.POINTER(_StripRecord)],
    "korvane_end_image": [_handle],
    "korvane_get_feeder_enabled": [_handle, ctypes.POINTER(_i32)],
    "korvane_set_feeder_enabled": [_handle, _i32],
    "korvane_get_feeder_loaded": [_handle, ctypes.POINTER(_i32)],
    "korvane_get_duplex": [_handle, ctypes.POINTER(_u16)],
    "korvane_get_duplex_enabled": [_handle, ctypes.POINTER(_i32)],
    "korvane_set_duplex_enabled": [_handle, _i32],
    "korvane_get_xfer_count": [_handle, ctypes.POINTER(_i32)],
    "korvane_set_xfer_count": [_handle, _i32],
    "korvane_wait_ready_for": [_handle, _u32],
    "korvane_next_image": [_handle],
}

_lib = None
_HERE = os.path.dirname(os.path.abspath(__file__))
# Written by the install beside this file: the library's path from here.
_INSTALL_NOTE = "korvane-library.txt"


def _library_name(windows):
    return "Korvane.dll" if windows else "libKorvane.so"


def _installed_library():
    """The library of the install this file belongs to, or None."""
    try:
        with open(os.path.join(_HERE, _INSTALL_NOTE)) as f:
            relative = f.read().strip()
    except OSError:
        return None
    return os.path.normpath(os.path.join(_HERE, relative)) if relative else None


def _library_path(windows):
    """Beside this file, in its install, else the name for the system's search."""
    name = _library_name(windows)
    for candidate in (os.path.join(_HERE, name), _installed_library()):
        if candidate and os.path.exists(candidate):
            return candidate
    return name


def _library_search(windows, named):
    """Where the library was looked for, as the error tells it."""
    if named:
        return "KORVANE_LIBRARY or load() named %s" % named
    name = _library_name(windows)
    places = [os.path.join(_HERE, name) + " (beside korvane.py)"]
    installed = _installed_library()
    if installed:
        places.append(installed + " (its install)")
    if windows:
        system = "the system's DLL search (the program's folder, the system folders, PATH)"
    else:
        system = ("the system's search (LD_LIBRARY_PATH=%s, then the ld.so cache and the system "
                  "folders)" % (os.environ.get("LD_LIBRARY_PATH") or "(unset)"))
    return ("looked for %s at %s, then through %s; set KORVANE_LIBRARY to its path"
            % (name, ", ".join(places), system))


def _manager_search():
    """Which Data Source Manager the library loads, and from where (as
    KorvaneC.h's korvane_manager_create says)."""
    if sys.platform == "win32":
        if ctypes.sizeof(ctypes.c_void_p) == 8:
            names = "TWAINDSM.DLL, then twain_32.dll"
        else:
            names = "TWAIN_32.DLL, then TWAINDSM.DLL"
        return ("looked for %s through the system's DLL search (the program's folder, the system "
                "folders, PATH)" % names)
    return ("looked for twain_32.dll, then TWAINDSM.DLL, beside the program (%s) and on "
            "LD_LIBRARY_PATH (%s); Korvane's Linux manager is the twain_32.dll beside korvane-scan "
            "(dist/ of a build, bin/ of an install), its sources in twain_32/ there or on "
            "KORVANE_TWAIN_PATH"
            % (os.path.dirname(os.path.realpath(sys.executable)) or "?",
               os.environ.get("LD_LIBRARY_PATH") or "unset"))


def load(path=None):
    """Loads the library (once); `path` or KORVANE_LIBRARY may name it."""
    global _lib
    if _lib is not None:
        return _lib
    windows = sys.platform == "win32"
    # The C interface is __stdcall on 32-bit Windows only.
    stdcall = windows and ctypes.sizeof(ctypes.c_void_p) == 4
    loader = ctypes.WinDLL if stdcall else ctypes.CDLL
    path = path or os.environ.get("KORVANE_LIBRARY")
    try:
        lib = loader(path or _library_path(windows))
    except OSError as error:
        raise OSError("Korvane's library could not be loaded: %s (%s)"
                      % (_library_search(windows, path), error)) from None
    for function, argtypes in _FUNCTIONS.items():
        entry = getattr(lib, function)
        entry.argtypes = argtypes
        entry.restype = _status
    _lib = lib
    return lib


def _text(function, code):
    text = ctypes.c_char_p()
    getattr(load(), function)(code, ctypes.byref(text))
    return text.value.decode("ascii", "replace")


def status_text(status):
    return _text("korvane_status_text", status)


def condition_text(condition):
    return _text("korvane_condition_text", condition)


class KorvaneError(Exception):
    """A call failed: `status` (KorvaneC.h's codes), `condition` (TWAIN's
    condition code, None when it could not be had)."""

    def __init__(self, what, status, condition=None):
        self.what = what
        self.status = status
        self.condition = condition
        message = "%s: %s" % (what, status_text(status))
        if condition:
            message += " (%s)" % condition_text(condition)
        Exception.__init__(self, message)


def _name_of(value):
    return value.encode("latin-1") if isinstance(value, str) else value


class Manager(object):
    """A connection to the TWAIN Data Source Manager, on the host's window
    (a handle, as an int) or, by default, on a hidden window of its own
    whose title is the product name the host presents to TWAIN."""

    def __init__(self, window=None, title="Korvane for Python"):
        self._lib = load()
        self._own_window = None
        self._handle = None
        self._thread = threading.get_ident()
        if window is None:
            own = _handle()
            self._check_unbound(self._lib.korvane_host_window_create(_name_of(title),
                                                                      ctypes.byref(own)),
                                "creating a host window")
            self._own_window = own.value
            window = own.value
        handle = _handle()
        status = self._lib.korvane_manager_create(window, ctypes.byref(handle))
        if status != SUCCESS:
            self._destroy_window()
            if status == NO_MANAGER:
                raise KorvaneError("connecting to TWAIN (%s)" % _manager_search(), status)
            raise KorvaneError("connecting to TWAIN", status)
        self._handle = handle.value

    def _check_unbound(self, status, what):
        if status != SUCCESS:
            raise KorvaneError(what, status)

    def _check(self, status, what, accept=(SUCCESS,)):
        if status in accept:
            return status
        condition = _u16()
        if self._lib.korvane_condition_code(self._handle, ctypes.byref(condition)) != SUCCESS:
            raise KorvaneError(what, status)
        raise KorvaneError(what, status, condition.value)

    def _call(self, function, *args, **kwargs):
        """Calls a manager function; raises unless its status is accepted."""
        what = kwargs.get("what", function[len("korvane_"):].replace("_", " "))
        accept = kwargs.get("accept", (SUCCESS,))
        # Refused here, not by the library: calls that accept WRONG_STATE
        # (closing, ending, disabling) would pass a second thread's call
        # off as done.
        if self._handle is None or self._thread != threading.get_ident():
            raise KorvaneError(what, WRONG_STATE)
        return self._check(getattr(self._lib, function)(self._handle, *args), what, accept)

    def _destroy_window(self):
        if self._own_window is not None:
            self._lib.korvane_host_window_destroy(self._own_window)
            self._own_window = None

    def close(self):
        """Ends, disables and closes what is still open, then the connection.
        Only on the thread that made the manager: from another, KorvaneError
        with WRONG_STATE, and the manager stays as it was."""
        if self._thread != threading.get_ident():
            raise KorvaneError("closing the manager", WRONG_STATE)
        if self._handle is not None:
            handle, self._handle = self._handle, None
            self._lib.korvane_manager_destroy(handle)
        self._destroy_window()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def sources(self):
        """The product names of the installed sources."""
        listing = _handle()
        self._call("korvane_list_sources", ctypes.byref(listing))
        try:
            count = _u32()
            self._lib.korvane_source_list_count(listing, ctypes.byref(count))
            names = []
            for index in range(count.value):
                name = ctypes.c_char_p()
                self._lib.korvane_source_list_name(listing, index, ctypes.byref(name))
                names.append(name.value.decode("latin-1"))
            return names
        finally:
            self._lib.korvane_source_list_release(listing)

    def default_source(self):
        name = ctypes.create_string_buffer(NAME_SIZE)
        self._call("korvane_default_source", name, NAME_SIZE)
        return name.value.decode("latin-1")

    def open(self, product_name=None):
        """Opens the source of that name, or the user's choice in the
        selection dialog when None; use it as a context manager."""
        if product_name is None:
            self._call("korvane_choose_source", what="choosing a source")
        else:
            self._call("korvane_open_source", _name_of(product_name),
                       what="opening %r" % product_name)
        return Source(self)


# The C interface's longest limit; 0xFFFFFFFF means none.
_MAX_MILLISECONDS = 0xFFFFFFFE


def _milliseconds(seconds):
    """A time limit for korvane_wait_ready_for; a value it cannot hold must
    not wrap into another one."""
    milliseconds = int(seconds * 1000)
    if not 0 <= milliseconds <= _MAX_MILLISECONDS or seconds != seconds:
        raise ValueError("a timeout of 0 to %.3f seconds, not %r" % (_MAX_MILLISECONDS / 1000.0, seconds))
    return milliseconds


class Source(object):
    """The open source of a manager. Closed by close() or at the end of a
    `with` block."""

    def __init__(self, manager):
        self._manager = manager
        self._call = manager._call
        self._turn = _Turn()

    @property
    def name(self):
        name = ctypes.create_string_buffer(NAME_SIZE)
        self._call("korvane_source_name", name, NAME_SIZE)
        return name.value.decode("latin-1")

    def close(self):
        if self._manager._handle is not None:
            self._call("korvane_close_source", accept=(SUCCESS, WRONG_STATE))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # ---- Settings -----------------------------------------------------

    @property
    def resolution(self):
        """(x, y) in dots per unit; set one number for both, or a pair."""
        x, y = ctypes.c_double(), ctypes.c_double()
        self._call("korvane_get_resolution", ctypes.byref(x), ctypes.byref(y))
        return (x.value, y.value)

    @resolution.setter
    def resolution(self, value):
        x, y = value if isinstance(value, (tuple, list)) else (value, value)
        self._call("korvane_set_resolution", float(x), float(y), accept=(SUCCESS, CHECK_STATUS))

    def _u16_setting(name):
        def get(self):
            value = _u16()
            self._call("korvane_get_" + name, ctypes.byref(value))
            return value.value

        def put(self, value):
            self._call("korvane_set_" + name, value, accept=(SUCCESS, CHECK_STATUS))
        return property(get, put)

    def _double_setting(name):
        def get(self):
            value = ctypes.c_double()
            self._call("korvane_get_" + name, ctypes.byref(value))
            return value.value

        def put(self, value):
            self._call("korvane_set_" + name, float(value), accept=(SUCCESS, CHECK_STATUS))
        return property(get, put)

    def _i32_setting(name, convert, writable=True):
        def get(self):
            value = _i32()
            self._call("korvane_get_" + name, ctypes.byref(value))
            return convert(value.value)

        def put(self, value):
            self._call("korvane_set_" + name, int(value), accept=(SUCCESS, CHECK_STATUS))
        return property(get, put if writable else None)

    pixel_type = _u16_setting("pixel_type")
    bit_depth = _u16_setting("bit_depth")
    brightness = _double_setting("brightness")
    contrast = _double_setting("contrast")
    # The document feeder: whether it is used and loaded, duplex (the kind
    # the source has, KORVANE_DUPLEX_*, and whether it is on), and the
    # pages the host will take (-1: all there are).
    feeder_enabled = _i32_setting("feeder_enabled", bool)
    feeder_loaded = _i32_setting("feeder_loaded", bool, writable=False)
    duplex_enabled = _i32_setting("duplex_enabled", bool)
    xfer_count = _i32_setting("xfer_count", int)
    del _u16_setting, _double_setting, _i32_setting

    @property
    def duplex(self):
        value = _u16()
        self._call("korvane_get_duplex", ctypes.byref(value))
        return value.value

    @property
    def area(self):
        area = Area()
        self._call("korvane_get_area", ctypes.byref(area))
        return area

    @area.setter
    def area(self, value):
        area = value if isinstance(value, Area) else Area(*value)
        self._call("korvane_set_area", ctypes.byref(area), accept=(SUCCESS, CHECK_STATUS))

    def get_capability(self, capability):
        """(item type, value) of any capability's current value."""
        item_type, value = _u16(), _u32()
        self._call("korvane_get_capability", capability, ctypes.byref(item_type),
                   ctypes.byref(value))
        return item_type.value, value.value

    def set_capability(self, capability, item_type, value):
        self._call("korvane_set_capability", capability, item_type, value & 0xFFFFFFFF,
                   accept=(SUCCESS, CHECK_STATUS))

    # ---- Acquiring ----------------------------------------------------

    def pages(self, show_ui=False, timeout=None):
        """Enables the source and yields each page it scans (a Page), the
        pages of a feeder batch one after another; the source is disabled
        again when the iteration ends or is abandoned. A page not read to
        its end is ended when the next is asked for. A source whose user
        cancels yields nothing. `timeout` (seconds) bounds the wait for the
        first page: KorvaneError with status TIMED_OUT when it passes;
        ValueError, before anything is sent, for one outside 0 to
        4294967.294 seconds (the C interface's milliseconds, less its
        "no limit")."""
        milliseconds = None if timeout is None else _milliseconds(timeout)
        self._call("korvane_enable", 1 if show_ui else 0, what="enabling the source")
        try:
            what = "waiting for the source"
            if milliseconds is None:
                status = self._call("korvane_wait_ready", what=what, accept=(SUCCESS, CANCEL))
            else:
                status = self._call("korvane_wait_ready_for", milliseconds, what=what,
                                    accept=(SUCCESS, CANCEL))
            more = status == SUCCESS
            while more:
                page = Page(self._manager, self._turn)
                abandoned = True
                try:
                    yield page
                    abandoned = False
                finally:
                    if abandoned:
                        # Ends it and discards the rest of the batch.
                        page.end()
                    # A page kept past its turn must not read the next one.
                    self._turn.advance()
                if page._ended:
                    break
                # CANCEL: the source asked to be closed during the page.
                more = self._call("korvane_next_image", what="taking the next page",
                                  accept=(SUCCESS, END_OF_LIST, CANCEL)) == SUCCESS
        finally:
            if self._manager._handle is not None:
                self._call("korvane_disable", what="disabling the source",
                           accept=(SUCCESS, WRONG_STATE))

    def scan(self, show_ui=False):
        """The first page: (ImageInfo, bytes of its unpadded rows), or None
        when cancelled."""
        for page in self.pages(show_ui):
            return page.info, page.read()
        return None


class _Turn(object):
    """Which page of a source's iteration is current: a page is used only in
    its own turn, so one kept longer cannot read (or end) the next."""

    def __init__(self):
        self.number = 0

    def advance(self):
        self.number += 1


class Page(object):
    """A page ready to be transferred, valid until the iteration over pages
    moves on to the next one (then its calls raise WRONG_STATE)."""

    def __init__(self, manager, turn):
        self._manager = manager
        self._call = manager._call
        self._turn = turn
        self._own_turn = turn.number
        self._started = False
        self._ended = False
        info = ImageInfo()
        self._call("korvane_get_image_info", ctypes.byref(info), what="reading the image info")
        self.info = info

    def _check_turn(self):
        if self._turn.number != self._own_turn:
            raise KorvaneError("using a page past its turn", WRONG_STATE)

    def strips(self):
        """Yields the page's strips in order (Strip objects)."""
        self._check_turn()
        if self._started:
            raise KorvaneError("transferring the page", WRONG_STATE)
        self._call("korvane_start_image", what="starting the transfer")
        self._started = True
        record = _StripRecord()
        while True:
            # A generator resumed after its page's turn.
            self._check_turn()
            status = self._call("korvane_read_strip", ctypes.byref(record),
                                what="transferring the page", accept=(SUCCESS, XFER_DONE))
            # A compressed strip's rows may be unknown (0 or
            # TWON_DONTCARE32): its bytes are what counts.
            compressed = record.compression not in (COMPRESSION_NONE, _DONT_CARE_16)
            if record.rows or (compressed and record.bytes_written):
                yield Strip(record)
            if status == XFER_DONE:
                return

    def read(self):
        """The whole page: its rows, unpadded, top to bottom."""
        if self.info.compression not in (COMPRESSION_NONE, _DONT_CARE_16):
            raise KorvaneError("read() takes uncompressed pages; use strips()", BAD_ARGUMENT)
        row_bytes = self.info.row_bytes
        image = bytearray()
        for strip in self.strips():
            if strip.y_offset * row_bytes != len(image):
                raise KorvaneError("a strip out of place", FAILURE)
            for r in range(strip.rows):
                start = r * strip.bytes_per_row
                image += strip.data[start:start + row_bytes]
        return bytes(image)

    def end(self):
        """Ends the page and discards the rest of the batch (done when an
        iteration over pages is left early)."""
        if (not self._ended and self._manager._handle is not None
                and self._turn.number == self._own_turn):
            self._ended = True
            self._call("korvane_end_image", what="ending the page", accept=(SUCCESS, WRONG_STATE))
