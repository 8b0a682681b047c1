// Who the virtual scanner says it is.
#ifndef KORVANE_VIRTUAL_SCANNER_SOURCE_IDENTITY_H
#define KORVANE_VIRTUAL_SCANNER_SOURCE_IDENTITY_H

#include "KorvaneTwain.h"

namespace vscan {

constexpr const char* kProductName = "Korvane Virtual Scanner";

// Fills every field but Id, which belongs to the Data Source Manager.
void FillIdentity(TW_IDENTITY& identity);

}  // namespace vscan

#endif  // KORVANE_VIRTUAL_SCANNER_SOURCE_IDENTITY_H
