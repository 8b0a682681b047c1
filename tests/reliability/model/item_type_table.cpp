/*
 * Gives the expected item type of a capability by searching a constant table, and hands out the
 * table's identifiers by index so that a caller can draw ones the search will find. The two
 * functions share nothing but that table.
 */
#include "item_type_table.h"

namespace testhost {
namespace model {
namespace {

struct Entry {
    TW_UINT16 cap;
    TW_UINT16 type;
};

// Rows are grouped by type, not sorted by identifier, so the search has to be linear. Moving a row
// changes which capability ListedCap gives for an index.
constexpr Entry kTable[] = {
    {0x1104, TWTY_UINT8},
    {0x0001, TWTY_UINT16}, {0x0100, TWTY_UINT16}, {0x0101, TWTY_UINT16}, {0x0102, TWTY_UINT16},
    {0x0103, TWTY_UINT16}, {0x1005, TWTY_UINT16}, {0x1006, TWTY_UINT16}, {0x1106, TWTY_UINT16},
    {0x110C, TWTY_UINT16}, {0x110E, TWTY_UINT16}, {0x1110, TWTY_UINT16}, {0x111A, TWTY_UINT16},
    {0x111C, TWTY_UINT16}, {0x111D, TWTY_UINT16}, {0x111E, TWTY_UINT16}, {0x111F, TWTY_UINT16},
    {0x1120, TWTY_UINT16}, {0x1122, TWTY_UINT16}, {0x1126, TWTY_UINT16}, {0x1127, TWTY_UINT16},
    {0x1128, TWTY_UINT16}, {0x112A, TWTY_UINT16}, {0x112B, TWTY_UINT16}, {0x112C, TWTY_UINT16},
    {0x1012, TWTY_UINT16},
    {0x1002, TWTY_BOOL},   {0x1003, TWTY_BOOL},   {0x1007, TWTY_BOOL},   {0x1008, TWTY_BOOL},
    {0x1009, TWTY_BOOL},   {0x100A, TWTY_BOOL},   {0x100B, TWTY_BOOL},   {0x100E, TWTY_BOOL},
    {0x100F, TWTY_BOOL},   {0x1100, TWTY_BOOL},   {0x1107, TWTY_BOOL},   {0x110D, TWTY_BOOL},
    {0x111B, TWTY_BOOL},   {0x112D, TWTY_BOOL},   {0x1013, TWTY_BOOL},
    {0x1101, TWTY_FIX32},  {0x1103, TWTY_FIX32},  {0x1105, TWTY_FIX32},  {0x1108, TWTY_FIX32},
    {0x110A, TWTY_FIX32},  {0x1111, TWTY_FIX32},  {0x1112, TWTY_FIX32},  {0x1113, TWTY_FIX32},
    {0x1116, TWTY_FIX32},  {0x1117, TWTY_FIX32},  {0x1118, TWTY_FIX32},  {0x1119, TWTY_FIX32},
    {0x1121, TWTY_FIX32},  {0x1123, TWTY_FIX32},  {0x1124, TWTY_FIX32},  {0x1125, TWTY_FIX32},
    {0x1114, TWTY_FRAME},
    {0x1004, TWTY_STR32},  {0x1109, TWTY_STR32},
    {0x1000, TWTY_STR128},
    {0x1001, TWTY_STR255},
};
// A row added or removed needs the same change to kListedCapCount in the header.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kListedCapCount, "the table lists 62 identifiers");

}  // namespace

// Any index is allowed because it wraps: 62 gives the first row again and 63 the second.
TW_UINT16 ListedCap(unsigned index) { return kTable[index % kListedCapCount].cap; }

// The first match wins, so an identifier should stand in one row only.
TW_UINT16 ExpectedItemType(TW_UINT16 cap) {
    for (const Entry& e : kTable) {
        if (e.cap == cap) {
            return e.type;
        }
    }
    return 0xFFFF;
}

}  // namespace model
}  // namespace testhost
