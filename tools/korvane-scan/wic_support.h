// What the writers over the Windows Imaging Component share: COM
// references released when they go, and the objects of one encoding.
#ifndef KORVANE_SCAN_WIC_SUPPORT_H
#define KORVANE_SCAN_WIC_SUPPORT_H

#include <windows.h>
#include <wincodec.h>

#include <string>

#include "wide_text.h"

namespace scan {

// Releases a COM interface when it goes.
template <typename Interface>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() { Reset(); }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    Interface* operator->() const { return pointer_; }
    Interface* get() const { return pointer_; }
    Interface** out() {
        Reset();
        return &pointer_;
    }
    void Reset() {
        if (pointer_ != nullptr) {
            pointer_->Release();
            pointer_ = nullptr;
        }
    }

private:
    Interface* pointer_ = nullptr;
};

// The objects of one encoding, released frame first.
struct WicEncoding {
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapEncoder> encoder;
    ComRef<IWICBitmapFrameEncode> frame;

    void Release() {
        frame.Reset();
        encoder.Reset();
        stream.Reset();
        factory.Reset();
    }
};

// " (HRESULT 0x80070070)", for messages.
inline std::string HresultText(HRESULT hr) {
    char code[32];
    wsprintfA(code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(hr));
    return code;
}

}  // namespace scan

#endif  // KORVANE_SCAN_WIC_SUPPORT_H
