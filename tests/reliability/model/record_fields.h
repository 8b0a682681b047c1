// The fields of a call that the library's behaviour fixes, projected out of
// the raw call: the model builds the records it expects and projects them,
// the driver projects what the Data Source Manager received, and the two
// lists must be equal. Fields the library leaves open (ModalUI going in,
// Count before MSG_ENDXFER, the time of a window message) are left out.
#ifndef KORVANE_RELIABILITY_RECORD_FIELDS_H
#define KORVANE_RELIABILITY_RECORD_FIELDS_H

#include <string>
#include <vector>

#include "plan.h"

namespace testhost {
namespace model {

struct RawCall {
    testhost::Triplet triplet;
    const TW_IDENTITY* origin = nullptr;  // null: no origin
    const TW_IDENTITY* dest = nullptr;    // null: no destination
    const unsigned char* record = nullptr;
    std::size_t recordSize = 0;
    const std::vector<unsigned char>* container = nullptr;  // DAT_CAPABILITY
};

Fields Project(const RawCall& call);

// The string in a TW_STR32 field: up to the first zero, or all 34 bytes.
std::string FieldString(const char (&field)[34]);

std::string DescribeFields(const Fields& fields);

}  // namespace model
}  // namespace testhost

#endif  // KORVANE_RELIABILITY_RECORD_FIELDS_H
