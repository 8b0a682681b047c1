/* scan_page: one page through Korvane's C interface, written as a PNM file
 * (PBM for black and white, PGM for gray, PPM for colour).
 *
 *   scan_page "Korvane Virtual Scanner" 150 gray page.pgm
 *
 * Plain C89 with nothing but KorvaneC.h and the C library, so the same file
 * builds with Visual Studio (against Korvane.lib), MinGW (Korvane.dll.a)
 * and on Linux (libKorvane.so). */
#include <stdio.h>
#include <string.h>

#include "KorvaneC.h"

#define ICAP_PIXELFLAVOR 0x111f
#define PIXEL_FLAVOR_CHOCOLATE 0 /* a zero sample is black */

/* Kept at file level so that report can ask it for the condition code; null until main has created
   it. */
static korvane_manager* manager = NULL;

/* Both texts start empty, so a failed lookup still leaves something printable. The condition is
   added only when it is nonzero and has a text. The result is 1 so that callers can return it
   directly as the exit code. */
static int report(const char* what, korvane_status status) {
    const char* text = "";
    const char* why = "";
    korvane_uint16 condition = 0;
    korvane_status_text(status, &text);
    if (manager != NULL && korvane_condition_code(manager, &condition) == KORVANE_SUCCESS &&
        condition != 0) {
        korvane_condition_text(condition, &why);
    }
    fprintf(stderr, "scan_page: %s: %s%s%s\n", what, text, *why != '\0' ? ": " : "", why);
    return 1;
}

/* Returns from the enclosing function on failure, so it fits only functions that return int. The
   call is evaluated once, and the do/while makes the macro a single statement that takes a
   semicolon. */
#define CHECK(call, what)                          \
    do {                                           \
        korvane_status status_ = (call);           \
        if (status_ != KORVANE_SUCCESS) {          \
            return report((what), status_);        \
        }                                          \
    } while (0)

/* Accepts decimal digits only: "150" builds up 1, 15, 150, while "12.5" stops at the point and is
   refused. An empty string and "0" fail the test for a positive value. *dpi is written even when
   the result is 0. */
static int parse_dpi(const char* text, double* dpi) {
    double value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
    }
    *dpi = value;
    return *text == '\0' && value > 0;
}

/* pnm_kind is the digit after the P in the file's header, and later also tells scan whether a
   maximum value line is needed. An unknown mode leaves both outputs untouched. */
static int parse_mode(const char* text, korvane_uint16* pixel_type, char* pnm_kind) {
    if (strcmp(text, "bw") == 0) {
        *pixel_type = KORVANE_PIXEL_BW;
        *pnm_kind = '4';
    } else if (strcmp(text, "gray") == 0) {
        *pixel_type = KORVANE_PIXEL_GRAY;
        *pnm_kind = '5';
    } else if (strcmp(text, "rgb") == 0) {
        *pixel_type = KORVANE_PIXEL_RGB;
        *pnm_kind = '6';
    } else {
        return 0;
    }
    return 1;
}

/* PBM's 1 is black; a TWAIN source's 1 is black only in the vanilla flavour. */
static int write_row(FILE* out, const unsigned char* row, korvane_uint32 bytes, int invert) {
    /* The row belongs to the caller and is const, so it is inverted piecewise in this copy,
       whatever its length: 2500 bytes go out as 1024, 1024 and 452. */
    unsigned char chunk[1024];
    korvane_uint32 done = 0;
    if (!invert) {
        return fwrite(row, 1, bytes, out) == bytes;
    }
    while (done < bytes) {
        korvane_uint32 n = bytes - done < sizeof(chunk) ? bytes - done : (korvane_uint32)sizeof(chunk);
        korvane_uint32 i;
        for (i = 0; i < n; ++i) {
            /* ~ works on an int, and the cast keeps the low eight bits: 0x0F becomes 0xF0. Unused
               bits at the end of a row flip as well, which PBM readers ignore. */
            chunk[i] = (unsigned char)~row[done + i];
        }
        if (fwrite(chunk, 1, n, out) != n) {
            return 0;
        }
        done += n;
    }
    return 1;
}

static int scan(const char* source, double dpi, korvane_uint16 pixel_type, char pnm_kind,
                const char* path) {
    korvane_image_info info;
    korvane_strip strip;
    korvane_status status;
    korvane_uint16 item_type = 0;
    korvane_uint32 flavor = PIXEL_FLAVOR_CHOCOLATE;
    korvane_uint32 row_bytes;
    korvane_uint32 rows = 0;
    korvane_uint32 r;
    FILE* out;
    int invert;

    /* The settings are negotiated while the source is open but not yet enabled, as TWAIN expects. */
    CHECK(korvane_open_source(manager, source), "opening the source");
    CHECK(korvane_set_pixel_type(manager, pixel_type), "setting the pixel type");
    CHECK(korvane_set_resolution(manager, dpi, dpi), "setting the resolution");
    /* Failure is tolerated here, unlike in the calls around it: a source that cannot tell its
       flavour is taken as chocolate, whatever the call left in flavor. */
    if (korvane_get_capability(manager, ICAP_PIXELFLAVOR, &item_type, &flavor) != KORVANE_SUCCESS) {
        flavor = PIXEL_FLAVOR_CHOCOLATE;
    }
    invert = pixel_type == KORVANE_PIXEL_BW && flavor == PIXEL_FLAVOR_CHOCOLATE;

    CHECK(korvane_enable(manager, 0), "enabling the source");
    CHECK(korvane_wait_ready(manager), "waiting for the page");
    CHECK(korvane_get_image_info(manager, &info), "reading the image information");
    /* TWAIN lets a source report -1 for a size it does not know, but the PNM header has to state
       both before the first row. */
    if (info.width <= 0 || info.length <= 0) {
        fprintf(stderr, "scan_page: the source does not tell the page's size in advance\n");
        return 1;
    }
    /* Rounds up to whole bytes: 1275 pixels at 1 bit give (1275 + 7) / 8 = 160, at 8 bits 1275. */
    row_bytes = ((korvane_uint32)info.width * (korvane_uint32)info.bits_per_pixel + 7) / 8;

    out = fopen(path, "wb");
    if (out == NULL) {
        fprintf(stderr, "scan_page: cannot write %s\n", path);
        return 1;
    }
    fprintf(out, "P%c\n%ld %ld\n", pnm_kind, (long)info.width, (long)info.length);
    /* PBM has no maximum value line; PGM and PPM need it. */
    if (pnm_kind != '4') {
        fprintf(out, "255\n");
    }

    CHECK(korvane_start_image(manager), "starting the transfer");
    /* The last strip arrives together with KORVANE_XFER_DONE, so its rows are written before the
       loop tests the status. */
    do {
        status = korvane_read_strip(manager, &strip);
        if (status != KORVANE_SUCCESS && status != KORVANE_XFER_DONE) {
            fclose(out);
            return report("transferring the page", status);
        }
        /* Strips come in order, each of whole rows, possibly padded. */
        for (r = 0; r < strip.rows && rows < (korvane_uint32)info.length; ++r, ++rows) {
            /* r counts within the strip and rows across the page. After a first strip of 64 rows,
               the next must have y_offset 64. Only row_bytes of each row are written, which drops
               the padding, and rows beyond the announced length are ignored. */
            const unsigned char* row = (const unsigned char*)strip.data + r * strip.bytes_per_row;
            if (strip.y_offset + r != rows || strip.bytes_per_row < row_bytes ||
                !write_row(out, row, row_bytes, invert)) {
                fclose(out);
                fprintf(stderr, "scan_page: a strip out of place, or the disk is full\n");
                return 1;
            }
        }
    } while (status == KORVANE_SUCCESS);
    /* fclose comes first so that the file is closed in either case; it also flushes buffered data,
       so a write error may show only here. */
    if (fclose(out) != 0 || rows != (korvane_uint32)info.length) {
        fprintf(stderr, "scan_page: the page ended after %lu of %ld rows\n", (unsigned long)rows,
                (long)info.length);
        return 1;
    }
    CHECK(korvane_end_image(manager), "ending the transfer");
    CHECK(korvane_disable(manager), "disabling the source");
    CHECK(korvane_close_source(manager), "closing the source");
    /* Prints the resolution from the image information, which may differ from the one requested. */
    printf("%s: %ldx%ld pixels at %.0f dpi\n", path, (long)info.width, (long)info.length,
           info.x_resolution);
    return 0;
}

int main(int argc, char** argv) {
    void* window = NULL;
    double dpi = 0;
    korvane_uint16 pixel_type = 0;
    char pnm_kind = 0;
    korvane_status status;
    int result;

    /* argc is tested first, so the arguments are read only when they exist. Wrong usage exits with
       2, a failed scan with 1. */
    if (argc != 5 || !parse_dpi(argv[2], &dpi) || !parse_mode(argv[3], &pixel_type, &pnm_kind)) {
        fprintf(stderr, "usage: scan_page SOURCE DPI bw|gray|rgb OUTPUT.pnm\n");
        return 2;
    }
    status = korvane_host_window_create("Korvane scan_page", &window);
    if (status != KORVANE_SUCCESS) {
        return report("creating a window", status);
    }
    status = korvane_manager_create(window, &manager);
    if (status != KORVANE_SUCCESS) {
        korvane_host_window_destroy(window);
        return report("connecting to TWAIN", status);
    }
    result = scan(argv[1], dpi, pixel_type, pnm_kind, argv[4]);
    /* Ends, disables and closes whatever a failure left behind. */
    korvane_manager_destroy(manager);
    /* The manager was created on this window, so the window must outlive it. */
    korvane_host_window_destroy(window);
    return result;
}
