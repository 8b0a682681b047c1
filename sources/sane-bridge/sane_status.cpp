/*
 * Turns a SANE status into the codes a TWAIN host understands and into a printable name. Both
 * answers come from one table searched by status, so the codes and the name of a status are kept
 * in one row. A status without a row still gets an answer: a general failure, or a fixed text.
 */
#include "sane_status.h"

namespace sanebridge {
namespace {

struct StatusRow {
    SANE_Status status;
    const char* name;
    TW_UINT16 rc;
    TW_UINT16 cc;
};

// What the user must clear at the device has a condition of its own; a
// device in use elsewhere is a connection limit; what the device cannot
// explain is TWCC_BUMMER.
const StatusRow kStatusTable[] = {
    {SANE_STATUS_GOOD, "SANE_STATUS_GOOD", TWRC_SUCCESS, TWCC_SUCCESS},
    {SANE_STATUS_EOF, "SANE_STATUS_EOF", TWRC_XFERDONE, TWCC_SUCCESS},
    {SANE_STATUS_CANCELLED, "SANE_STATUS_CANCELLED", TWRC_CANCEL, TWCC_SUCCESS},
    {SANE_STATUS_UNSUPPORTED, "SANE_STATUS_UNSUPPORTED", TWRC_FAILURE, TWCC_BUMMER},
    {SANE_STATUS_DEVICE_BUSY, "SANE_STATUS_DEVICE_BUSY", TWRC_FAILURE, TWCC_MAXCONNECTIONS},
    {SANE_STATUS_INVAL, "SANE_STATUS_INVAL", TWRC_FAILURE, TWCC_BADVALUE},
    {SANE_STATUS_JAMMED, "SANE_STATUS_JAMMED", TWRC_FAILURE, kConditionPaperJam},
    {SANE_STATUS_NO_DOCS, "SANE_STATUS_NO_DOCS", TWRC_FAILURE, kConditionNoMedia},
    {SANE_STATUS_COVER_OPEN, "SANE_STATUS_COVER_OPEN", TWRC_FAILURE, kConditionInterlock},
    {SANE_STATUS_IO_ERROR, "SANE_STATUS_IO_ERROR", TWRC_FAILURE, TWCC_BUMMER},
    {SANE_STATUS_NO_MEM, "SANE_STATUS_NO_MEM", TWRC_FAILURE, TWCC_LOWMEMORY},
    {SANE_STATUS_ACCESS_DENIED, "SANE_STATUS_ACCESS_DENIED", TWRC_FAILURE, TWCC_BUMMER},
};

const StatusRow* RowOf(SANE_Status status) {
    for (const StatusRow& row : kStatusTable) {
        if (row.status == status) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

// SANE_STATUS_JAMMED finds its row and becomes TWRC_FAILURE with kConditionPaperJam; a number with
// no row becomes TWRC_FAILURE with TWCC_BUMMER, so an unknown status cannot pass for success.
dskit::Reply ReplyFor(SANE_Status status) {
    const StatusRow* row = RowOf(status);
    return row != nullptr ? dskit::Reply{row->rc, row->cc} : dskit::Failure(TWCC_BUMMER);
}

// Points at a string literal, never null, so the caller may keep it and must not free it.
const char* StatusName(SANE_Status status) {
    const StatusRow* row = RowOf(status);
    return row != nullptr ? row->name : "unknown SANE status";
}

}  // namespace sanebridge
