// Netpbm: P4 (1-bit), P5 (8-bit gray), P6 (24-bit RGB), binary.
#include <cerrno>
#include <cstring>
#include <vector>

#include "encoders.h"

namespace scan {

namespace {

class PnmWriter : public ImageWriter {
public:
    explicit PnmWriter(OutputFile& file) : file_(file) {}

    bool Begin(const ImageFormat& format) override {
        format_ = format;
        const char* magic = format.pixelType == TWPT_BW ? "P4" : (format.pixelType == TWPT_GRAY ? "P5" : "P6");
        std::string header = std::string(magic) + "\n" + std::to_string(format.width) + " " +
                             std::to_string(format.height) + "\n";
        if (format.pixelType != TWPT_BW) {
            header += "255\n";
        }
        row_.resize(format.RowBytes());
        return Put(header.data(), header.size());
    }

    bool WriteRow(const std::uint8_t* row) override {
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

    bool Finish() override { return std::fflush(file_.stream()) == 0 || Fail(Reason()); }

private:
    bool Put(const void* data, std::size_t bytes) {
        return std::fwrite(data, 1, bytes, file_.stream()) == bytes || Fail(Reason());
    }
    std::string Reason() const { return "cannot write " + file_.path() + ": " + std::strerror(errno); }

    OutputFile& file_;
    ImageFormat format_;
    std::vector<std::uint8_t> row_;
};

}  // namespace

std::unique_ptr<ImageWriter> MakePnmWriter(OutputFile& file) { return std::make_unique<PnmWriter>(file); }

}  // namespace scan
