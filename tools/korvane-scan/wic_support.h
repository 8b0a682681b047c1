// What the writers over the Windows Imaging Component share: COM
// references released when they go, and paths as WIC takes them.
#ifndef KORVANE_SCAN_WIC_SUPPORT_H
#define KORVANE_SCAN_WIC_SUPPORT_H

#include <windows.h>
#include <wincodec.h>

#include <string>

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

inline std::wstring Widen(const std::string& text) {
    const int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<std::size_t>(length - 1));
    return wide;
}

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
