/*
 * Implements IStream over a ByteSink as an append-only stream. Write passes bytes on and counts
 * them in written_, and Seek, SetSize and Stat answer from that count alone. A refused Put sets
 * sinkFailed_ for good, which the owner reads to tell a sink's failure from an encoder's.
 */
#include "sink_stream.h"

namespace codecs {

HRESULT STDMETHODCALLTYPE SinkStream::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // ISequentialStream is a base of IStream, so one pointer serves all three identifiers.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
        *out = static_cast<IStream*>(this);
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE SinkStream::AddRef() { return ++references_; }

// Stops at zero instead of wrapping round, and reaching zero deletes nothing.
ULONG STDMETHODCALLTYPE SinkStream::Release() { return references_ > 0 ? --references_ : 0; }

HRESULT STDMETHODCALLTYPE SinkStream::Read(void*, ULONG, ULONG* read) {
    if (read != nullptr) {
        *read = 0;
    }
    return STG_E_ACCESSDENIED;
}

HRESULT STDMETHODCALLTYPE SinkStream::Write(const void* data, ULONG size, ULONG* written) {
    if (written != nullptr) {
        *written = 0;
    }
    // An empty write succeeds without calling the sink, even with null data or after a refusal.
    if (size == 0) {
        return S_OK;
    }
    if (data == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    // The flag is tested first, so a sink that refused once is not called again. A refused block
    // leaves written_ unchanged.
    if (sinkFailed_ || !sink_.Put(static_cast<const std::uint8_t*>(data), size)) {
        sinkFailed_ = true;
        return STG_E_WRITEFAULT;
    }
    written_ += size;
    if (written != nullptr) {
        *written = size;
    }
    return S_OK;
}

// After 600 bytes, a move to 600 from the start, or by 0 from the current position or the end,
// succeeds; a move to 0 from the start fails. The sign is tested before the cast, which would turn
// a negative offset into a huge position.
HRESULT STDMETHODCALLTYPE SinkStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    // The end is where the stream stands: only a move to there is possible.
    const bool staying = origin == STREAM_SEEK_SET ? move.QuadPart >= 0 && static_cast<ULONGLONG>(move.QuadPart) == written_
                         : origin == STREAM_SEEK_CUR || origin == STREAM_SEEK_END ? move.QuadPart == 0
                                                                                  : false;
    if (!staying) {
        return STG_E_INVALIDFUNCTION;
    }
    if (position != nullptr) {
        position->QuadPart = written_;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkStream::SetSize(ULARGE_INTEGER size) {
    return size.QuadPart == written_ ? S_OK : STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE SinkStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER* read, ULARGE_INTEGER* written) {
    if (read != nullptr) {
        read->QuadPart = 0;
    }
    if (written != nullptr) {
        written->QuadPart = 0;
    }
    return STG_E_ACCESSDENIED;
}

// Every byte is with the sink already.
HRESULT STDMETHODCALLTYPE SinkStream::Commit(DWORD) { return S_OK; }

HRESULT STDMETHODCALLTYPE SinkStream::Revert() { return STG_E_INVALIDFUNCTION; }

HRESULT STDMETHODCALLTYPE SinkStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE SinkStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
    return STG_E_INVALIDFUNCTION;
}

HRESULT STDMETHODCALLTYPE SinkStream::Stat(STATSTG* stat, DWORD) {
    if (stat == nullptr) {
        return STG_E_INVALIDPOINTER;
    }
    *stat = STATSTG{};
    // The name stays null from the zeroing above, whatever the flags ask for, so the caller has no
    // string to free.
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = written_;
    stat->grfMode = STGM_WRITE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE SinkStream::Clone(IStream** copy) {
    if (copy != nullptr) {
        *copy = nullptr;
    }
    return STG_E_INVALIDFUNCTION;
}

}  // namespace codecs
