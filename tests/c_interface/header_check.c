/* KorvaneC.h on its own, and the record layouts every language binding
 * declares field by field. */
#include "KorvaneC.h"

typedef char check_int_widths[(sizeof(korvane_uint8) == 1 && sizeof(korvane_uint16) == 2 &&
                               sizeof(korvane_uint32) == 4)
                                  ? 1
                                  : -1];
typedef char check_area[sizeof(korvane_area) == 32 ? 1 : -1];
typedef char check_image_info[sizeof(korvane_image_info) == 80 ? 1 : -1];
typedef char check_strip[sizeof(korvane_strip) == 32 + sizeof(void*) ? 1 : -1];

/* Every function has a pointer of its declared type. */
korvane_status(KORVANE_CALL* const check_read_strip)(korvane_manager*, korvane_strip*) =
    korvane_read_strip;
