// The stream the Windows Imaging Component's JPEG encoder writes into,
// handing every byte straight to a sink: a JPEG stream is written front to
// back, so nothing is held, in memory or in a file. It tells where it
// stands (a seek by nothing, or to where it is) and refuses every other
// move and every read, so an encoder that meant to go back fails instead
// of leaving a damaged stream.
#ifndef KORVANE_CODECS_SINK_STREAM_H
#define KORVANE_CODECS_SINK_STREAM_H

#include <windows.h>
#include <objidl.h>

#include "byte_sink.h"

namespace codecs {

// Not on the heap: its owner keeps it until every COM object that took a
// reference has released it.
class SinkStream final : public IStream {
public:
    explicit SinkStream(ByteSink& sink) : sink_(sink) {}
    virtual ~SinkStream() = default;
    SinkStream(const SinkStream&) = delete;
    SinkStream& operator=(const SinkStream&) = delete;

    // True once the sink refused bytes.
    bool sinkFailed() const { return sinkFailed_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE Read(void* data, ULONG size, ULONG* read) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* written) override;
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override;
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER size) override;
    HRESULT STDMETHODCALLTYPE CopyTo(IStream* to, ULARGE_INTEGER size, ULARGE_INTEGER* read,
                                     ULARGE_INTEGER* written) override;
    HRESULT STDMETHODCALLTYPE Commit(DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Revert() override;
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER size, DWORD type) override;
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override;

private:
    ByteSink& sink_;
    ULONGLONG written_ = 0;
    ULONG references_ = 1;
    bool sinkFailed_ = false;
};

}  // namespace codecs

#endif  // KORVANE_CODECS_SINK_STREAM_H
