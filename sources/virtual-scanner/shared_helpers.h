// The helpers our data sources share (sources/common), under the virtual
// scanner's own namespace.
#ifndef KORVANE_VIRTUAL_SCANNER_SHARED_HELPERS_H
#define KORVANE_VIRTUAL_SCANNER_SHARED_HELPERS_H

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

#endif  // KORVANE_VIRTUAL_SCANNER_SHARED_HELPERS_H
