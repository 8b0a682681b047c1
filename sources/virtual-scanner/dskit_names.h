// The data source kit's names (sources/common, namespace dskit) in the
// virtual scanner's own namespace, and the kit's headers they come from.
#ifndef KORVANE_VIRTUAL_SCANNER_DSKIT_NAMES_H
#define KORVANE_VIRTUAL_SCANNER_DSKIT_NAMES_H

#include "app_buffer.h"
#include "cap_view.h"
#include "containers.h"
#include "event_channel.h"
#include "fix32.h"
#include "reply.h"
#include "units.h"

namespace vscan {
using namespace dskit;
}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_DSKIT_NAMES_H
