// What code over COM (the Windows Imaging Component) shares: references
// released when they go, and HRESULTs in messages.
#ifndef KORVANE_CODECS_COM_SUPPORT_H
#define KORVANE_CODECS_COM_SUPPORT_H

#include <windows.h>

#include <string>

namespace codecs {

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

// " (HRESULT 0x80070070)", for messages.
inline std::string HresultText(HRESULT hr) {
    char code[32];
    wsprintfA(code, " (HRESULT 0x%08lX)", static_cast<unsigned long>(hr));
    return code;
}

}  // namespace codecs

#endif  // KORVANE_CODECS_COM_SUPPORT_H
