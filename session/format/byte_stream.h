// Little-endian fields in a byte buffer: a writer that appends them and a
// cursor that reads them back without ever stepping outside the buffer (a
// session file is outside input; a short read is an error, not a guess).
#ifndef KORVANE_SESSION_BYTE_STREAM_H
#define KORVANE_SESSION_BYTE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace session {

class ByteWriter {
public:
    void U8(std::uint8_t v) { bytes_.push_back(v); }
    void U16(std::uint16_t v) { Little(v, 2); }
    void U32(std::uint32_t v) { Little(v, 4); }
    void U64(std::uint64_t v) { Little(v, 8); }
    void Bytes(const void* data, std::size_t size) {
        const auto* at = static_cast<const std::uint8_t*>(data);
        bytes_.insert(bytes_.end(), at, at + size);
    }
    // A length-prefixed block (u32 length, then its bytes).
    void Block(const std::vector<std::uint8_t>& block) {
        U32(static_cast<std::uint32_t>(block.size()));
        Bytes(block.data(), block.size());
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    void Little(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> bytes_;
};

class ByteCursor {
public:
    ByteCursor(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteCursor(const std::vector<std::uint8_t>& bytes) : ByteCursor(bytes.data(), bytes.size()) {}

    bool U8(std::uint8_t& v) { return Little(v, 1); }
    bool U16(std::uint16_t& v) { return Little(v, 2); }
    bool U32(std::uint32_t& v) { return Little(v, 4); }
    bool U64(std::uint64_t& v) { return Little(v, 8); }
    bool Bytes(void* out, std::size_t size) {
        if (size > Left()) {
            return false;
        }
        if (size != 0) {
            std::memcpy(out, data_ + at_, size);
        }
        at_ += size;
        return true;
    }
    // A length-prefixed block, refused when its length runs past the end.
    bool Block(std::vector<std::uint8_t>& block) {
        std::uint32_t size;
        if (!U32(size) || size > Left()) {
            return false;
        }
        block.assign(data_ + at_, data_ + at_ + size);
        at_ += size;
        return true;
    }
    std::size_t Left() const { return size_ - at_; }
    bool AtEnd() const { return at_ == size_; }

private:
    template <typename T>
    bool Little(T& v, int size) {
        if (static_cast<std::size_t>(size) > Left()) {
            return false;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value |= static_cast<std::uint64_t>(data_[at_ + static_cast<std::size_t>(i)]) << (8 * i);
        }
        v = static_cast<T>(value);
        at_ += static_cast<std::size_t>(size);
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace session

#endif  // KORVANE_SESSION_BYTE_STREAM_H
