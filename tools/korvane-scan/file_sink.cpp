/*
 * Writes bytes to a stdio stream while counting them, and can cut the stream back to an earlier
 * count. Writing and cutting back share one sticky error: after the first failure both return
 * false without touching the stream.
 */
#include "file_sink.h"

#include <cerrno>
#include <cstring>

#if defined(_WIN32)
#include <io.h>
#else
#include <sys/types.h>
#include <unistd.h>
#endif

namespace scan {

namespace {

bool Truncate(std::FILE* stream, std::uint64_t size) {
#if defined(_WIN32)
    return _chsize_s(_fileno(stream), static_cast<long long>(size)) == 0;
#else
    return ftruncate(fileno(stream), static_cast<off_t>(size)) == 0;
#endif
}

bool SeekTo(std::FILE* stream, std::uint64_t position) {
#if defined(_WIN32)
    return _fseeki64(stream, static_cast<long long>(position), SEEK_SET) == 0;
#else
    return fseeko(stream, static_cast<off_t>(position), SEEK_SET) == 0;
#endif
}

}  // namespace

FileSink::FileSink(std::FILE* stream) : stream_(stream) {
#if defined(_WIN32)
    const long long here = _ftelli64(stream_);
#else
    const off_t here = ftello(stream_);
#endif
    // A stream that cannot tell its position, such as a pipe, gives -1 and counts from 0.
    start_ = here > 0 ? static_cast<std::uint64_t>(here) : 0;
}

bool FileSink::Put(const std::uint8_t* data, std::size_t size) {
    if (error_ != 0) {
        return false;
    }
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, stream_) != size) {
        // EIO stands in when errno was left at 0, which would read as no error.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    offset_ += size;
    return true;
}

bool FileSink::Put(const std::string& text) {
    return Put(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

bool FileSink::CutBack(std::uint64_t offset) {
    if (error_ != 0) {
        return false;
    }
    errno = 0;
    // Flushed first, or buffered bytes would land after the cut; truncating does not move the
    // position, hence the seek. With start_ 100, offset 20 cuts at byte 120.
    if (std::fflush(stream_) != 0 || !Truncate(stream_, start_ + offset) || !SeekTo(stream_, start_ + offset)) {
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    offset_ = offset;
    return true;
}

std::string FileSink::reason() const { return std::strerror(error_ != 0 ? error_ : EIO); }

}  // namespace scan
