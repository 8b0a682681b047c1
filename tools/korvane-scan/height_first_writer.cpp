/*
 * Lets an encoder that must know the height first serve callers who don't. Begin picks the path by
 * heightKnown: either each call goes directly to the wrapped encoder, or WriteRow appends rows to
 * a temporary file and counts them, and Finish rewinds that file and replays it through the
 * encoder. Begin has to come first, since WriteRow and Finish rely on the format and file it
 * stored. The encoder's error text is passed to this writer's own Fail, so the caller finds the
 * reason here.
 */
#include "height_first_writer.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "temporary_file.h"

namespace scan {

namespace {

class HeightFirstWriter : public ImageWriter {
public:
    explicit HeightFirstWriter(std::unique_ptr<ImageWriter> encoder) : encoder_(std::move(encoder)) {}
    // Covers an image given up before Finish. It also runs when no file was made or Finish has
    // removed it, so the removal has to accept both.
    ~HeightFirstWriter() override { RemoveTemporaryFile(&held_); }
    HeightFirstWriter(const HeightFirstWriter&) = delete;
    HeightFirstWriter& operator=(const HeightFirstWriter&) = delete;

    bool Begin(const RowLayout& format) override {
        format_ = format;
        if (format.heightKnown) {
            return encoder_->Begin(format) || Fail(encoder_->error());
        }
        std::string why;
        if (!CreateTemporaryFile(TemporaryFolder(), &held_, &why)) {
            return Fail("cannot hold the rows of an image of unknown length: " + why);
        }
        return true;
    }

    bool WriteRow(const std::uint8_t* row) override {
        if (format_.heightKnown) {
            return encoder_->WriteRow(row) || Fail(encoder_->error());
        }
        // Checked before counting, so exactly kMaxImageSide rows are accepted and the next one is
        // refused.
        if (rows_ == kMaxImageSide) {
            return Fail("the image is longer than " + std::to_string(kMaxImageSide) + " rows");
        }
        ++rows_;
        const std::size_t bytes = format_.RowBytes();
        return std::fwrite(row, 1, bytes, held_.stream) == bytes || Fail(HoldError());
    }

    bool Finish() override {
        if (format_.heightKnown) {
            return encoder_->Finish() || Fail(encoder_->error());
        }
        RowLayout whole = format_;
        whole.height = rows_;
        whole.heightKnown = true;
        if (std::fflush(held_.stream) != 0 || std::fseek(held_.stream, 0, SEEK_SET) != 0) {
            return Fail(HoldError());
        }
        // With an unknown height this is the encoder's first call, so a format it cannot hold is
        // refused only here, after all the rows were taken.
        if (!encoder_->Begin(whole)) {
            return Fail(encoder_->error());
        }
        // Sized by the same RowBytes as the writes, so each read takes back exactly one row.
        std::vector<std::uint8_t> row(format_.RowBytes());
        for (std::uint32_t r = 0; r < rows_; ++r) {
            if (std::fread(row.data(), 1, row.size(), held_.stream) != row.size()) {
                return Fail(HoldError());
            }
            if (!encoder_->WriteRow(row.data())) {
                return Fail(encoder_->error());
            }
        }
        RemoveTemporaryFile(&held_);
        return encoder_->Finish() || Fail(encoder_->error());
    }

    // A stream knows its height: nothing to hold.
    bool WriteJpegStream(const RowLayout& format, const std::uint8_t* data, std::size_t size) override {
        format_ = format;
        return encoder_->WriteJpegStream(format, data, size) || Fail(encoder_->error());
    }

private:
    std::string HoldError() const {
        return "cannot hold the rows of an image of unknown length in " + held_.path + ": " + std::strerror(errno);
    }

    std::unique_ptr<ImageWriter> encoder_;
    RowLayout format_;
    TemporaryFile held_;
    std::uint32_t rows_ = 0;
};

}  // namespace

std::unique_ptr<ImageWriter> HeightFirst(std::unique_ptr<ImageWriter> encoder) {
    return std::make_unique<HeightFirstWriter>(std::move(encoder));
}

}  // namespace scan
