// The C interface as its header describes it, on the model's managers:
// each function's state checks (nothing sent), the members it runs, the
// status it returns and the condition code it records or asks for.

#include "Korvane.h"
#include "KorvaneC.h"
#include "model.h"

namespace testhost {
namespace model {
namespace {

constexpr TW_UINT16 kSeqError = 11;  // TWCC_SEQERROR
constexpr TW_UINT16 kLowMemory = 2;  // TWCC_LOWMEMORY
constexpr TW_UINT16 kBadValue = 10;  // TWCC_BADVALUE
constexpr std::uint64_t kWaitDone = 0;
constexpr std::uint64_t kWaitTimedOut = 1;

OpResult Status(std::int32_t status) { return Result(static_cast<std::uint32_t>(status)); }

double ToDouble(const TW_FIX32& v) { return static_cast<double>(FIX32ToFloat(v)); }

}  // namespace

std::int32_t Model::CRecord(int mgr, std::int32_t status, TW_UINT16 condition) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    m.cStatus = status;
    m.conditionKnown = true;
    m.condition = condition;
    return status;
}

std::int32_t Model::CResult(int mgr, bool ok, bool ofSource, CKind kind) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (ok) {
        return CRecord(mgr, KORVANE_SUCCESS, 0);
    }
    if (m.status == kSeqError) {
        return CRecord(mgr, KORVANE_WRONG_STATE, kSeqError);
    }
    // No TWAIN answer of an allocating call is 2: the library's own.
    if (kind == CKind::Allocating && m.status == kLowMemory) {
        return CRecord(mgr, KORVANE_NO_MEMORY, kLowMemory);
    }
    if (m.status == TWRC_SUCCESS) {
        return CRecord(mgr, KORVANE_FAILURE, kBadValue);
    }
    m.cStatus = m.status;
    m.conditionKnown = false;
    m.conditionOfSource = ofSource;
    return m.status;
}

OpResult Model::CCall(const Op& op) {
    ManagerState& m = managers[static_cast<std::size_t>(op.mgr)];
    if (op.postQuitFirst) {
        queue.push_back(QueuedMessage{QueuedMessage::Quit, WM_QUIT, 0, 0});
    }
    // Only the manager's own thread may use it: nothing else is touched.
    if (op.otherThread) {
        if (static_cast<CFunction>(op.which) == CFunction::ReadStrip) {
            // The strip zeroed, as on every failure.
            return OpResult{{KORVANE_WRONG_STATE, 0, 0, 0, 0, 0, 0, 0, 0}};
        }
        return Status(KORVANE_WRONG_STATE);
    }
    try {
        return RunCFunction(op);
    } catch (const CapabilityThrow&) {
        // korvane_open_source cannot use a source it could not set up.
        if (static_cast<CFunction>(op.which) == CFunction::OpenSource && m.Open()) {
            CloseDS(op.mgr);
        }
        return Status(CRecord(op.mgr, KORVANE_NO_MEMORY, kLowMemory));
    }
}

OpResult Model::RunCFunction(const Op& op) {
    const int mgr = op.mgr;
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    switch (static_cast<CFunction>(op.which)) {
    case CFunction::OpenSource: {
        // A source opened under Id 0 cannot be closed again: the library's
        // own sequence error then is no fault of the caller's order.
        const bool alreadyOpen = m.Open();
        const bool opened = OpenDS(mgr, op);
        if (!opened && !alreadyOpen && m.status == kSeqError) {
            return Status(CRecord(mgr, KORVANE_FAILURE, kBadValue));
        }
        return Status(CResult(mgr, opened, false));
    }
    case CFunction::CloseSource: return Status(CCloseSource(mgr));
    case CFunction::Enable:
        // A request that arrives during MSG_ENABLEDS is kept for the wait;
        // a refused call (no MSG_ENABLEDS) keeps the one pending.
        if (m.Open() && !m.enabled) {
            m.closeRequested = false;
        }
        return Status(CResult(mgr, StartTransfer(mgr, op.showUI != 0 ? 1 : 0), true));
    case CFunction::Disable: return Status(CResult(mgr, EndTransfer(mgr), true));
    case CFunction::WaitReady:
    case CFunction::WaitReadyFor: return CWait(op);
    case CFunction::GetImageInfo: return CImageInfo(mgr);
    case CFunction::StartImage:
        if (!m.ready) {
            return Status(CRecord(mgr, KORVANE_WRONG_STATE, kSeqError));
        }
        return Status(CResult(mgr, StartImage(mgr), true, CKind::Allocating));
    case CFunction::ReadStrip: return CReadStrip(mgr);
    case CFunction::EndImage: return Status(CResult(mgr, EndImage(mgr), true));
    case CFunction::NextImage:
        // The source asked to be closed (its Cancel): the batch ends here,
        // as korvane_end_image ends it.
        if (m.closeRequested && m.xferActive) {
            if (!EndImage(mgr)) {
                return Status(CResult(mgr, false, true));
            }
            return Status(CRecord(mgr, KORVANE_CANCEL, 0));
        }
        if (NextImage(mgr)) {
            return Status(CRecord(mgr, KORVANE_SUCCESS, 0));
        }
        if (m.status == TWRC_SUCCESS) {
            return Status(CRecord(mgr, KORVANE_END_OF_LIST, 0));
        }
        return Status(CResult(mgr, false, true));
    case CFunction::ConditionCode: return CConditionCode(mgr);
    case CFunction::kCount: break;
    }
    return {};
}

OpResult Model::CWait(const Op& op) {
    ManagerState& m = managers[static_cast<std::size_t>(op.mgr)];
    if (!m.enabled) {
        return Status(CRecord(op.mgr, KORVANE_WRONG_STATE, kSeqError));
    }
    if (m.closeRequested) {
        return Status(CRecord(op.mgr, KORVANE_CANCEL, 0));
    }
    // korvane_wait_ready is the bounded loop without a limit.
    Op wait;
    wait.mgr = op.mgr;
    wait.kind = OpKind::WaitTillDSReadyFor;
    wait.limit = static_cast<CFunction>(op.which) == CFunction::WaitReadyFor ? op.limit : INFINITE;
    wait.sentFromThread = op.sentFromThread;
    wait.message = op.message;
    wait.wParam = op.wParam;
    const std::uint64_t how = WaitLoop(wait).values.at(0);
    return Status(CRecord(op.mgr,
                          how == kWaitDone       ? KORVANE_SUCCESS
                          : how == kWaitTimedOut ? KORVANE_TIMED_OUT
                                                 : KORVANE_CANCEL,
                          0));
}

std::int32_t Model::CCloseSource(int mgr) {
    const bool ok = CloseDS(mgr);
    // The source answers MSG_DISABLEDS and MSG_ENDXFER, the manager MSG_CLOSEDS.
    return CResult(mgr, ok, lastCallToSource_);
}

// Asked of the party that failed, once; known otherwise.
OpResult Model::CConditionCode(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.conditionKnown) {
        statusToSource_ = m.conditionOfSource && m.Open();
        TW_STATUS request{};
        const Answer a = CallWith(mgr, Triplet{DG_CONTROL, DAT_STATUS, MSG_GET}, request);
        statusToSource_ = true;
        if (a.rc != TWRC_SUCCESS) {
            return Result(a.rc);
        }
        m.conditionKnown = true;
        m.condition = a.condition;
    }
    return OpResult{{KORVANE_SUCCESS, m.condition}};
}

// The status, the strip's fields and whether its data is the source's.
OpResult Model::CReadStrip(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    const auto strip = [](std::int32_t status, const TW_IMAGEMEMXFER* b, std::uint32_t rows) {
        OpResult r{{static_cast<std::uint32_t>(status)}};
        const std::uint64_t fields[] = {b != nullptr ? b->Compression : 0u, b != nullptr ? b->BytesPerRow : 0u,
                                        b != nullptr ? b->Columns : 0u,     rows,
                                        b != nullptr ? b->XOffset : 0u,     b != nullptr ? b->YOffset : 0u,
                                        b != nullptr ? b->BytesWritten : 0u, b != nullptr ? 1u : 0u};
        r.values.insert(r.values.end(), std::begin(fields), std::end(fields));
        return r;
    };
    if (FetchData(mgr) == 0) {
        if (m.status == TWRC_XFERDONE) {
            return strip(CRecord(mgr, KORVANE_XFER_DONE, 0), nullptr, 0);
        }
        if (ownStripCheck_) {
            return strip(CRecord(mgr, KORVANE_FAILURE, kBadValue), nullptr, 0);
        }
        return strip(CResult(mgr, false, true), nullptr, 0);
    }
    const TW_IMAGEMEMXFER& b = m.block;
    std::uint32_t rows = b.Rows;
    // A driver's strip that claims more rows than its bytes hold: the rows
    // the bytes cover.
    const bool compressed = b.Compression != TWCP_NONE && b.Compression != TWON_DONTCARE16;
    if (!compressed && b.BytesPerRow != 0 &&
        std::uint64_t{b.Rows} * b.BytesPerRow > b.BytesWritten) {
        rows = b.BytesWritten / b.BytesPerRow;
    }
    const std::int32_t status = m.status == TWRC_XFERDONE ? KORVANE_XFER_DONE : KORVANE_SUCCESS;
    return strip(CRecord(mgr, status, 0), &b, rows);
}

// The status, and the record the host gets, hashed.
OpResult Model::CImageInfo(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    if (!m.ready) {
        return Status(CRecord(mgr, KORVANE_WRONG_STATE, kSeqError));
    }
    TW_IMAGEINFO record{};
    const Answer a = CallWith(mgr, Triplet{DG_IMAGE, DAT_IMAGEINFO, MSG_GET}, record);
    m.status = a.rc;
    if (a.rc != TWRC_SUCCESS) {
        return Status(CResult(mgr, false, true));
    }
    if (a.fillRecord) {
        std::memcpy(&record, a.record.data(), sizeof(record));
    }
    korvane_image_info info;
    std::memset(&info, 0, sizeof(info));
    info.x_resolution = ToDouble(record.XResolution);
    info.y_resolution = ToDouble(record.YResolution);
    info.width = record.ImageWidth;
    info.length = record.ImageLength;
    info.samples_per_pixel = record.SamplesPerPixel;
    for (int i = 0; i < 8; ++i) {
        info.bits_per_sample[i] = record.BitsPerSample[i];
    }
    info.bits_per_pixel = record.BitsPerPixel;
    info.planar = record.Planar;
    info.pixel_type = record.PixelType;
    info.compression = record.Compression;
    return OpResult{{static_cast<std::uint32_t>(CRecord(mgr, KORVANE_SUCCESS, 0)),
                     HashBytes(reinterpret_cast<const unsigned char*>(&info), sizeof(info))}};
}

std::int32_t Model::DestroyCHandle(int mgr) {
    ManagerState& m = managers[static_cast<std::size_t>(mgr)];
    std::int32_t first = KORVANE_SUCCESS;
    const auto step = [&first](std::int32_t status) {
        if (first == KORVANE_SUCCESS) {
            first = status;
        }
    };
    if (m.xferActive) {
        step(CResult(mgr, EndImage(mgr), true));
    }
    if (m.enabled) {
        step(CResult(mgr, EndTransfer(mgr), true));
    }
    if (m.Open()) {
        step(CCloseSource(mgr));
    }
    Destroy(mgr);
    return first;
}

}  // namespace model
}  // namespace testhost
