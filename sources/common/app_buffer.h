// The application's buffer of one DAT_IMAGEMEMXFER: a pointer, or a global
// handle the source locks for the call (TWMF_HANDLE).
#ifndef KORVANE_SOURCE_COMMON_APP_BUFFER_H
#define KORVANE_SOURCE_COMMON_APP_BUFFER_H

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "KorvaneTwain.h"

namespace dskit {

// Turns one memory record into a byte pointer and a length. The constructor locks a handle and the
// destructor unlocks it, with copying deleted so that one lock is matched by one unlock. A null
// TheMem or a failed lock leaves bytes() null and length() 0.
class BufferAccess {
public:
    explicit BufferAccess(const TW_MEMORY& memory) : handle_((memory.Flags & TWMF_HANDLE) != 0) {
        if (memory.TheMem == nullptr) {
            return;
        }
        if (handle_) {
            bytes_ = static_cast<unsigned char*>(GlobalLock(memory.TheMem));
            // The block's real size caps the stated one: a Length of 4096 where GlobalSize reports
            // 1024 yields 1024.
            length_ = std::min<std::uint64_t>(memory.Length, GlobalSize(memory.TheMem));
            locked_ = memory.TheMem;
        } else {
            bytes_ = static_cast<unsigned char*>(memory.TheMem);
            length_ = memory.Length;
        }
    }
    ~BufferAccess() {
        if (handle_ && bytes_ != nullptr) {
            GlobalUnlock(locked_);
        }
    }
    BufferAccess(const BufferAccess&) = delete;
    BufferAccess& operator=(const BufferAccess&) = delete;

    unsigned char* bytes() const { return bytes_; }
    std::uint64_t length() const { return bytes_ != nullptr ? length_ : 0; }

private:
    bool handle_;
    unsigned char* bytes_ = nullptr;
    std::uint64_t length_ = 0;
    TW_HANDLE locked_ = nullptr;
};

}  // namespace dskit

#endif  // KORVANE_SOURCE_COMMON_APP_BUFFER_H
