/* Korvane: TWAIN image acquisition, the C interface.
 *
 * For hosts that cannot use the C++ classes of Korvane.h: C, C# (P/Invoke),
 * Python (ctypes), Delphi, VB, and C or C++ built with another compiler
 * than the library's (Visual Studio). The header needs nothing but itself:
 * no <windows.h> (window handles are void*), no <stdint.h> (fixed-width
 * types are declared below). It compiles as C89, C99 and C++.
 *
 * Calling convention: __stdcall on 32-bit Windows, the platform's default
 * elsewhere (KORVANE_CALL). On Windows, link with Korvane.lib (Visual
 * Studio, clang-cl, lld-link) or Korvane.dll.a (MinGW). Every function is
 * exported under its plain name too, for GetProcAddress, ctypes and
 * P/Invoke.
 *
 * Rules that hold for every function:
 * - The result is a korvane_status: KORVANE_SUCCESS, a TWAIN return code
 *   the source or the Data Source Manager answered, or one of the
 *   library's own codes (KORVANE_BAD_ARGUMENT and after, in the block 0x100
 *   to 0x1FF). An answer in that block, which would read as one of the
 *   library's own, is KORVANE_FAILURE, and korvane_condition_code() asks
 *   whoever gave it.
 * - korvane_condition_code() tells why the last call on a manager failed;
 *   call it right after the failure (TWAIN keeps a condition code only until
 *   the next operation).
 * - Nothing is thrown across this interface; no memory crosses it: every
 *   object handed out has its own release function, and texts are static.
 * - A manager and everything done with it belong to the thread that
 *   created it; the waits run that thread's message loop. A call from
 *   another thread (korvane_condition_code and korvane_manager_destroy
 *   included) returns KORVANE_WRONG_STATE and sends and changes nothing.
 * - A window procedure that runs during a call on the manager (the waits
 *   dispatch the thread's messages; a source's dialog may pump them inside
 *   korvane_enable, korvane_read_strip and others) may destroy the
 *   manager: that destroy returns KORVANE_SUCCESS, the call running ends
 *   (a wait at once) and returns KORVANE_CANCEL, and the handle, with all
 *   it handed out (a strip), is gone once it has returned, its image,
 *   source and connection ended as korvane_manager_destroy ends them.
 *   Nothing else may be called on the handle after the destroy.
 *
 * One acquisition:
 *   korvane_manager_create(window, &m);
 *   korvane_open_source(m, "Product Name");      (or korvane_choose_source)
 *   korvane_set_resolution(m, 300, 300); korvane_set_pixel_type(m, KORVANE_PIXEL_RGB);
 *   korvane_enable(m, 0); korvane_wait_ready(m);
 *   korvane_get_image_info(m, &info);
 *   korvane_start_image(m);
 *   do { st = korvane_read_strip(m, &strip); ... } while (st == KORVANE_SUCCESS);
 *   korvane_end_image(m);       (or, for the next page of a batch, korvane_next_image)
 *   korvane_disable(m); korvane_close_source(m);
 *   korvane_manager_destroy(m);
 */
#ifndef KORVANE_C_H
#define KORVANE_C_H

/* The same as Korvane.h's. */
#define KORVANE_VERSION_MAJOR 0
#define KORVANE_VERSION_MINOR 1
#define KORVANE_VERSION_PATCH 0

#if defined(_WIN32) && !defined(_WIN64)
#define KORVANE_CALL __stdcall
#else
#define KORVANE_CALL
#endif

#if defined(_WIN32)
#if defined(KORVANE_BUILD)
#define KORVANE_C_API __declspec(dllexport)
#else
#define KORVANE_C_API __declspec(dllimport)
#endif
#else
#define KORVANE_C_API __attribute__((visibility("default")))
#endif

/* Every platform the library builds for has 8-bit char, 16-bit short and
 * 32-bit int (ILP32, LLP64 and LP64 alike). */
typedef signed char korvane_int8;
typedef unsigned char korvane_uint8;
typedef short korvane_int16;
typedef unsigned short korvane_uint16;
typedef int korvane_int32;
typedef unsigned int korvane_uint32;

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Status codes -------------------------------------------------------- */

typedef korvane_int32 korvane_status;

enum {
    /* TWAIN return codes, passed on as the source or manager gave them. */
    KORVANE_SUCCESS = 0,
    KORVANE_FAILURE = 1,      /* korvane_condition_code() tells why */
    KORVANE_CHECK_STATUS = 2, /* a setting was taken, changed by the source */
    KORVANE_CANCEL = 3,       /* the user or the source cancelled */
    KORVANE_DS_EVENT = 4,
    KORVANE_NOT_DS_EVENT = 5,
    KORVANE_XFER_DONE = 6,   /* the image's last strip (korvane_read_strip) */
    KORVANE_END_OF_LIST = 7, /* no (further) source or page, or no source of that name */

    /* The library's own; no TWAIN call was made, or its answer was fine
     * but could not be used. */
    KORVANE_BAD_ARGUMENT = 0x100, /* a null handle or pointer, a value out of range */
    KORVANE_WRONG_STATE = 0x101,  /* called out of order (no source open, not enabled, ...) */
    KORVANE_NO_MEMORY = 0x102,
    KORVANE_NO_MANAGER = 0x103, /* the TWAIN Data Source Manager could not be loaded */
    KORVANE_TIMED_OUT = 0x104   /* a bounded wait ran out */
};

/* ---- TWAIN values the functions below take ------------------------------- */

/* Pixel types (ICAP_PIXELTYPE). */
#define KORVANE_PIXEL_BW 0
#define KORVANE_PIXEL_GRAY 1
#define KORVANE_PIXEL_RGB 2
#define KORVANE_PIXEL_PALETTE 3

/* Item types of the one-value capability functions. */
#define KORVANE_ITEM_INT8 0
#define KORVANE_ITEM_INT16 1
#define KORVANE_ITEM_INT32 2
#define KORVANE_ITEM_UINT8 3
#define KORVANE_ITEM_UINT16 4
#define KORVANE_ITEM_UINT32 5
#define KORVANE_ITEM_BOOL 6
#define KORVANE_ITEM_FIX32 7 /* value: Whole in the low 16 bits, Frac in the high 16 */

/* Duplex kinds (korvane_get_duplex). */
#define KORVANE_DUPLEX_NONE 0
#define KORVANE_DUPLEX_ONE_PASS 1
#define KORVANE_DUPLEX_TWO_PASS 2

/* A source's product name always fits in this many bytes, terminator included. */
#define KORVANE_NAME_SIZE 34

/* ---- Records ------------------------------------------------------------- */

/* Laid out so that no compiler pads them, whatever its packing. */

/* The frame to scan (DG_IMAGE / DAT_IMAGELAYOUT), in the source's current
 * unit (inches unless ICAP_UNITS was changed). */
typedef struct korvane_area {
    double left;
    double top;
    double right;
    double bottom;
} korvane_area;

/* The image about to be transferred (DG_IMAGE / DAT_IMAGEINFO). */
typedef struct korvane_image_info {
    double x_resolution;
    double y_resolution;
    korvane_int32 width;  /* pixels; -1 when the source does not know yet */
    korvane_int32 length; /* rows; -1 when the source does not know yet */
    korvane_int32 samples_per_pixel;
    korvane_int32 bits_per_sample[8];
    korvane_int32 bits_per_pixel;
    korvane_int32 planar;
    korvane_int32 pixel_type;
    korvane_int32 compression;
    korvane_int32 reserved; /* zero */
} korvane_image_info;

/* One strip of a memory-buffered transfer (DG_IMAGE / DAT_IMAGEMEMXFER).
 * `data` points into the library's buffer: `bytes_written` bytes, `rows`
 * rows of `bytes_per_row` bytes each, the first at pixel column x_offset of
 * image row y_offset. Uncompressed, `rows` are those that `bytes_written`
 * holds whole (fewer than the source claimed, when it claimed more than it
 * wrote); compressed, `rows` is as the source gave it (0 or 0xFFFFFFFF,
 * TWON_DONTCARE32, when it cannot tell, as for a JPEG stream cut wherever
 * the buffer was full) and only `bytes_written` bytes are data. It stays valid until the next call that
 * frees or refills the buffer: korvane_read_strip, korvane_start_image,
 * korvane_end_image, korvane_next_image, korvane_disable,
 * korvane_close_source, korvane_manager_destroy. */
typedef struct korvane_strip {
    korvane_uint32 compression;
    korvane_uint32 bytes_per_row;
    korvane_uint32 columns;
    korvane_uint32 rows;
    korvane_uint32 x_offset;
    korvane_uint32 y_offset;
    korvane_uint32 bytes_written;
    korvane_uint32 reserved; /* zero */
    const void* data;
} korvane_strip;

typedef struct korvane_manager korvane_manager;
typedef struct korvane_source_list korvane_source_list;

/* ---- The library --------------------------------------------------------- */

/* The version of the DLL, to compare with KORVANE_VERSION_* of the header. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_version(korvane_uint32* major,
                                                          korvane_uint32* minor,
                                                          korvane_uint32* patch);

/* A text for each status code and each TWAIN condition code (an unknown one
 * has a text too). The text is static: never free it. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_status_text(korvane_status status,
                                                              const char** text);
KORVANE_C_API korvane_status KORVANE_CALL korvane_condition_text(korvane_uint16 condition,
                                                                 const char** text);

/* A hidden top-level window for hosts without one of their own (console
 * programs, scripts): TWAIN needs a window of the host's, whose title
 * becomes the product name the host presents to TWAIN. Destroy it after
 * every manager made on it. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_host_window_create(const char* title,
                                                                     void** window);
KORVANE_C_API korvane_status KORVANE_CALL korvane_host_window_destroy(void* window);

/* ---- The manager --------------------------------------------------------- */

/* Opens a connection to the Data Source Manager on the host's window.
 * KORVANE_NO_MANAGER when TWAIN is not installed (64-bit: TWAINDSM.DLL;
 * 32-bit: TWAIN_32.DLL, or TWAINDSM.DLL when that is missing),
 * KORVANE_BAD_ARGUMENT for a null window, KORVANE_FAILURE when the event
 * window could not be made or the Data Source Manager refused. *manager is
 * null on failure. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_manager_create(void* host_window,
                                                                 korvane_manager** manager);
/* Ends the image, disables and closes the source as needed, then closes the
 * connection. The handle is gone whatever the status (the first failure of
 * those steps). A null manager is ignored. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_manager_destroy(korvane_manager* manager);

/* Why the last call on this manager did not succeed: TWCC_SUCCESS (0) after
 * a success; the library's own condition for its own codes (wrong state:
 * TWCC_SEQERROR 11, no memory: TWCC_LOWMEMORY 2, bad argument: TWCC_BADVALUE
 * 10, an answer the call cannot use: TWCC_BADCAP 6 or TWCC_BADVALUE);
 * otherwise asked of the source or the Data Source Manager that failed
 * (DG_CONTROL / DAT_STATUS / MSG_GET), once. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_condition_code(korvane_manager* manager,
                                                                 korvane_uint16* condition);

/* ---- Sources ------------------------------------------------------------- */

/* The installed sources, by product name, in the Data Source Manager's order. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_list_sources(korvane_manager* manager,
                                                               korvane_source_list** list);
KORVANE_C_API korvane_status KORVANE_CALL korvane_source_list_count(const korvane_source_list* list,
                                                                    korvane_uint32* count);
/* The name stays valid until the list is released. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_source_list_name(const korvane_source_list* list,
                                                                   korvane_uint32 index,
                                                                   const char** name);
/* A null list is ignored. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_source_list_release(korvane_source_list* list);

/* The product name of the default source into name[size]; KORVANE_NAME_SIZE
 * bytes always suffice, a smaller buffer too small for the name gets ""
 * and KORVANE_BAD_ARGUMENT. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_default_source(korvane_manager* manager,
                                                                 char* name, korvane_uint32 size);

/* Opens the source with this product name (KORVANE_END_OF_LIST: none has
 * it), or the one the user chooses in the selection dialog
 * (KORVANE_CANCEL: none chosen), in memory-buffered transfer mode. A
 * source that refuses that mode is closed again: KORVANE_FAILURE with the
 * condition TWCC_BADVALUE. Should that close fail as well, the source stays
 * open: KORVANE_FAILURE, the condition asked of the Data Source Manager,
 * and korvane_close_source (or korvane_manager_destroy) tries again. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_open_source(korvane_manager* manager,
                                                              const char* product_name);
KORVANE_C_API korvane_status KORVANE_CALL korvane_choose_source(korvane_manager* manager);
/* The product name of the open source, as korvane_default_source writes it. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_source_name(korvane_manager* manager, char* name,
                                                              korvane_uint32 size);
/* Ends the image and disables the source first when needed. When one of
 * those steps fails, the condition is asked of the source; when the close
 * itself fails, of the Data Source Manager, and the source stays open. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_close_source(korvane_manager* manager);

/* ---- Settings of the open source ----------------------------------------- */

/* Values in the source's current unit (dots per inch unless ICAP_UNITS was
 * changed). Doubles must be finite and within -32768 to 32767.99;
 * anything else is KORVANE_BAD_ARGUMENT. Without an open source every one
 * is KORVANE_WRONG_STATE, with nothing sent. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_resolution(korvane_manager* manager,
                                                                 double* x, double* y);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_resolution(korvane_manager* manager,
                                                                 double x, double y);
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_pixel_type(korvane_manager* manager,
                                                                 korvane_uint16* pixel_type);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_pixel_type(korvane_manager* manager,
                                                                 korvane_uint16 pixel_type);
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_bit_depth(korvane_manager* manager,
                                                                korvane_uint16* bits);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_bit_depth(korvane_manager* manager,
                                                                korvane_uint16 bits);
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_area(korvane_manager* manager,
                                                           korvane_area* area);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_area(korvane_manager* manager,
                                                           const korvane_area* area);
/* -1000 to 1000, 0 is the source's neutral setting. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_brightness(korvane_manager* manager,
                                                                 double* value);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_brightness(korvane_manager* manager,
                                                                 double value);
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_contrast(korvane_manager* manager,
                                                               double* value);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_contrast(korvane_manager* manager,
                                                               double value);

/* Any capability as one value: its current value (DG_CONTROL /
 * DAT_CAPABILITY / MSG_GETCURRENT), whatever container the source answers
 * with, and MSG_SET of a one-value container. Items narrower than 32 bits
 * come sign-extended (KORVANE_ITEM_INT8, _INT16) or zero-extended; FIX32
 * as its 32 bits. Only the item types above (0 to 7) are accepted. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_capability(korvane_manager* manager,
                                                                 korvane_uint16 capability,
                                                                 korvane_uint16* item_type,
                                                                 korvane_uint32* value);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_capability(korvane_manager* manager,
                                                                 korvane_uint16 capability,
                                                                 korvane_uint16 item_type,
                                                                 korvane_uint32 value);

/* ---- Acquiring ----------------------------------------------------------- */

/* Enables the open source, with its own dialog when show_ui is nonzero. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_enable(korvane_manager* manager,
                                                         korvane_int32 show_ui);
/* Runs the thread's message loop until the source has an image ready
 * (KORVANE_SUCCESS). KORVANE_CANCEL: the source asked to be closed (its
 * dialog's Cancel, also when it asked during korvane_enable) or the loop
 * was ended (WM_QUIT) first; disable and close it then. An event brought
 * by a message sent from another thread ends the wait as a posted one
 * does. KORVANE_FAILURE (condition TWCC_BUMMER) when the thread's message
 * queue failed; the source stays enabled. KORVANE_WRONG_STATE when the
 * source is not enabled. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_wait_ready(korvane_manager* manager);
/* Ends an image first when needed. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_disable(korvane_manager* manager);

/* Once an image is ready (KORVANE_WRONG_STATE before, with nothing sent). */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_image_info(korvane_manager* manager,
                                                                 korvane_image_info* info);
/* Starts the ready image: the library's buffer is allocated at the
 * source's preferred size. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_start_image(korvane_manager* manager);
/* The next strip: KORVANE_SUCCESS with more to come, KORVANE_XFER_DONE with
 * the last one (and, called again, with an empty strip), KORVANE_CANCEL
 * when the source cancelled the image. A strip the source answered with
 * success that reaches past the buffer (bytes_written beyond it, or,
 * uncompressed, its rows) is KORVANE_FAILURE with the condition
 * TWCC_BADVALUE, asked of no one. On any other status *strip is zeroed. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_read_strip(korvane_manager* manager,
                                                             korvane_strip* strip);
/* Ends the image with the source and discards any further pending images;
 * the buffer is freed. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_end_image(korvane_manager* manager);

/* ---- Batches from a document feeder -------------------------------------- */

/* Without an open source every one is KORVANE_WRONG_STATE, with nothing
 * sent. Flags read as 1 or 0; any nonzero value sets one. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_feeder_enabled(korvane_manager* manager,
                                                                     korvane_int32* enabled);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_feeder_enabled(korvane_manager* manager,
                                                                     korvane_int32 enabled);
/* Whether sheets remain in the feeder. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_feeder_loaded(korvane_manager* manager,
                                                                    korvane_int32* loaded);
/* KORVANE_DUPLEX_NONE, _ONE_PASS or _TWO_PASS: what the source can do. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_duplex(korvane_manager* manager,
                                                             korvane_uint16* duplex);
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_duplex_enabled(korvane_manager* manager,
                                                                     korvane_int32* enabled);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_duplex_enabled(korvane_manager* manager,
                                                                     korvane_int32 enabled);
/* The pages the host will take: 1 to 32767, or -1 for all there are. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_get_xfer_count(korvane_manager* manager,
                                                                 korvane_int32* count);
KORVANE_C_API korvane_status KORVANE_CALL korvane_set_xfer_count(korvane_manager* manager,
                                                                 korvane_int32 count);

/* korvane_wait_ready with a time limit (0xFFFFFFFF: none; 0: takes no
 * message): KORVANE_TIMED_OUT when it passes first; the source stays
 * enabled, so the host may wait again, or disable and close it. Its other
 * statuses are korvane_wait_ready's. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_wait_ready_for(korvane_manager* manager,
                                                                 korvane_uint32 milliseconds);
/* The next page of a batch: ends the current one (started, read or not)
 * and keeps the pages the source still holds, which korvane_end_image
 * would discard. KORVANE_SUCCESS: the next page is ready (no wait needed),
 * start it. KORVANE_END_OF_LIST: the batch is over; the source is still
 * enabled. KORVANE_CANCEL: the source asked to be closed during the page
 * (its Cancel): the page is ended and the rest discarded, as
 * korvane_end_image does; disable and close it. KORVANE_WRONG_STATE: no
 * page to end. */
KORVANE_C_API korvane_status KORVANE_CALL korvane_next_image(korvane_manager* manager);

#ifdef __cplusplus
}
#endif

#endif /* KORVANE_C_H */
