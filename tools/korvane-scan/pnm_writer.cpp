// Netpbm: P4 (1-bit), P5 (gray), P6 (RGB), binary; 16-bit samples with a
// maximum of 65535, most significant byte first. An image of unknown
// length gets a height field of blanks, filled in once the last row is
// written (the blanks before it are white space to a reader of the header).
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "encoders.h"
#include "sample_order.h"

namespace scan {

namespace {

class PnmWriter : public ImageWriter {
public:
    explicit PnmWriter(OutputFile& file) : file_(file) {}

    bool Begin(const RowLayout& format) override {
        format_ = format;
        const char* magic = format.pixelType == TWPT_BW ? "P4" : (format.pixelType == TWPT_GRAY ? "P5" : "P6");
        std::string header = std::string(magic) + "\n" + std::to_string(format.width) + " ";
        heightAt_ = header.size();
        header += format.heightKnown ? std::to_string(format.height) : std::string(kHeightField, ' ');
        header += "\n";
        if (format.pixelType != TWPT_BW) {
            header += format.BitsPerSample() == 16 ? "65535\n" : "255\n";
        }
        row_.resize(format.RowBytes());
        // The file may begin past other bytes (standard output after them).
        start_ = std::max(std::ftell(file_.stream()), 0L);
        return Put(header.data(), header.size());
    }

    bool WriteRow(const std::uint8_t* row) override {
        ++rows_;
        if (format_.BitsPerSample() == 16) {
            CopyBigEndian16(row, row_.size(), row_.data());
            return Put(row_.data(), row_.size());
        }
        if (format_.pixelType != TWPT_BW) {
            return Put(row, row_.size());
        }
        // PBM: 1 is black, the opposite sense of the rows given.
        for (std::size_t i = 0; i < row_.size(); ++i) {
            row_[i] = static_cast<std::uint8_t>(~row[i]);
        }
        const unsigned spareBits = static_cast<unsigned>(row_.size() * 8 - format_.width);
        row_.back() = static_cast<std::uint8_t>(row_.back() & (0xFFu << spareBits));
        return Put(row_.data(), row_.size());
    }

    bool Finish() override {
        if (!format_.heightKnown) {
            // Right-aligned: in P4 the height is the header's last field,
            // and one white space character is all that may follow it.
            std::string height = std::to_string(rows_);
            height.insert(0, kHeightField - height.size(), ' ');
            std::FILE* stream = file_.stream();
            if (std::fseek(stream, start_ + static_cast<long>(heightAt_), SEEK_SET) != 0 || !Put(height.data(), height.size()) ||
                std::fseek(stream, 0, SEEK_END) != 0) {
                return Fail(Reason());
            }
        }
        return std::fflush(file_.stream()) == 0 || Fail(Reason());
    }

private:
    bool Put(const void* data, std::size_t bytes) {
        return std::fwrite(data, 1, bytes, file_.stream()) == bytes || Fail(Reason());
    }
    std::string Reason() const { return "cannot write " + file_.path() + ": " + std::strerror(errno); }

    // Room for any height an image may have (kMaxImageSide has 8 digits).
    static constexpr std::size_t kHeightField = 10;

    OutputFile& file_;
    RowLayout format_;
    std::vector<std::uint8_t> row_;
    long start_ = 0;  // where the file's first byte is in the stream
    std::size_t heightAt_ = 0;  // where the height field starts, from there
    std::uint32_t rows_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile& file) { return std::make_unique<PnmWriter>(file); }

}  // namespace scan
