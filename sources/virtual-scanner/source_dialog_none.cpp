// No dialog on this platform: the source acts at once, as if Scan were
// pressed.
#include "source_dialog.h"

namespace vscan {

bool SourceDialog::Open(HWND, TW_UINT16, std::uint32_t) { return false; }

void SourceDialog::Close() {}

bool SourceDialog::Handles(const MSG&) { return false; }

}  // namespace vscan
