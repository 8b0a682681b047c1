// KorvaneC.h included by a C++ host.
#include "KorvaneC.h"

static_assert(sizeof(korvane_strip) == 32 + sizeof(void*), "korvane_strip");
