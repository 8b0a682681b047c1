// A container locked for the length of one scope, and byte-exact access to
// its fields. TWAIN records are packed on two-byte boundaries, so fields are
// moved with memcpy and never through a possibly misaligned pointer.
#ifndef KORVANE_SRC_CAPABILITY_CONTAINER_LOCK_H
#define KORVANE_SRC_CAPABILITY_CONTAINER_LOCK_H

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace korvane {

class ContainerLock {
public:
    // A null handle or a failed lock gives an empty lock that holds nothing;
    // nothing is then read or written through it.
    explicit ContainerLock(HGLOBAL container)
        : container_(container),
          bytes_(container != nullptr ? static_cast<unsigned char*>(GlobalLock(container))
                                      : nullptr),
          size_(bytes_ != nullptr ? GlobalSize(container) : 0) {}
    ~ContainerLock() {
        if (bytes_ != nullptr) {
            GlobalUnlock(container_);
        }
    }
    ContainerLock(const ContainerLock&) = delete;
    ContainerLock& operator=(const ContainerLock&) = delete;

    // True when the lock succeeded and the block has at least `bytes` bytes.
    bool Holds(std::size_t bytes) const { return bytes_ != nullptr && size_ >= bytes; }
    // Bytes in the block; 0 for an empty lock.
    std::size_t Size() const { return size_; }

    template <typename T>
    T Read(std::size_t offset) const {
        T value;
        std::memcpy(&value, bytes_ + offset, sizeof(T));
        return value;
    }
    template <typename T>
    void Write(std::size_t offset, const T& value) {
        std::memcpy(bytes_ + offset, &value, sizeof(T));
    }
    void WriteBytes(std::size_t offset, const void* source, std::size_t count) {
        std::memcpy(bytes_ + offset, source, count);
    }

private:
    HGLOBAL container_;
    unsigned char* bytes_;
    std::size_t size_;
};

}  // namespace korvane

#endif  // KORVANE_SRC_CAPABILITY_CONTAINER_LOCK_H
