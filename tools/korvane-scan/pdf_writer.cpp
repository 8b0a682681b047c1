// PDF, one page per image, written as the rows come: each page's image is
// one stream from zlib, libtiff's Group 4 encoder or the JPEG encoder,
// whose length and (for a page of unknown length) height follow it as
// objects of their own. The page tree, the document information, the
// cross-reference table and the trailer are written at the end, so a file
// is only a PDF once the batch is done; an abandoned page is cut off the
// file, and its object numbers go to the next page.
#include <ctime>
#include <vector>

#include "encoders.h"
#include "file_sink.h"
#include "pdf_syntax.h"
#include "png_settings.h"
#include "stream_encoder.h"

namespace scan {

namespace {

// Fixed objects; the pages' objects follow.
constexpr unsigned kCatalog = 1;
constexpr unsigned kPageTree = 2;
// The highest fixed number, and so the count of slots BeginImage reserves in offsets_: the first
// page object is 4. Being fixed lets a page name its parent before Finish writes the tree.
constexpr unsigned kInformation = 3;

std::string Ref(unsigned object) { return std::to_string(object) + " 0 R"; }

// Points, PDF's unit, for `pixels` at `dpi` (72 when unknown).
double Points(std::uint32_t pixels, double dpi) { return pixels * 72.0 / (dpi > 0 ? dpi : 72.0); }

// Rows go through encoder_ into sink_, while offsets_ serves both to hand out object numbers and
// to build the cross-reference table. A page is begun by Begin or WriteJpegStream, closed by
// EndPage or cut by AbandonPage; Finish comes last.
class PdfWriter : public MultiPageWriter {
public:
    PdfWriter(OutputFile& file, WriterSettings settings) : file_(file), settings_(std::move(settings)) {}

    bool Begin(const RowLayout& format) override { return BeginImage(format, EncoderFor(format)); }

    bool WriteJpegStream(const RowLayout& format, const std::uint8_t* data, std::size_t size) override {
        if (!BeginImage(format, MakeKeptJpegStream())) {
            return false;
        }
        // No WriteRow calls follow, so the count EndPage needs for the page size comes from the
        // format.
        rows_ = format.height;
        return sink_->Put(data, size) || Failed();
    }

    bool BeginImage(const RowLayout& format, std::unique_ptr<StreamEncoder> encoder) {
        // The header is written once, with the first page. Abandoning that page cuts back only to
        // pageStart_, behind the header, so sink_ stays in use.
        if (sink_ == nullptr) {
            sink_ = std::make_unique<FileSink>(file_.stream());
            // The comment of bytes above 127 tells transfer programs the file is binary.
            offsets_.assign(kInformation, 0);
            if (!sink_->Put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n")) {
                return Failed();
            }
        }
        format_ = format;
        rows_ = 0;
        // Both marks are taken before the page's first object is numbered or written; AbandonPage
        // returns to them.
        pageStart_ = sink_->offset();
        objectsBefore_ = offsets_.size();
        encoder_ = std::move(encoder);
        // The first page's image is object 4 and its length 5; a page of unknown height also takes
        // 6.
        image_ = NewObject();
        length_ = NewObject();
        height_ = format.heightKnown ? 0 : NewObject();
        const bool rgb = format.pixelType == TWPT_RGB;
        const std::string head =
            "<< /Type /XObject /Subtype /Image /Width " + std::to_string(format.width) + " /Height " +
            (format.heightKnown ? std::to_string(format.height) : Ref(height_)) + " /ColorSpace " +
            (rgb ? "/DeviceRGB" : "/DeviceGray") + " /BitsPerComponent " + std::to_string(format.BitsPerSample()) +
            " " + encoder_->PdfFilter(format) + " /Length " + Ref(length_) + " >>\nstream\n";
        if (!StartObject(image_) || !sink_->Put(head)) {
            return Failed();
        }
        // Taken after the stream keyword's line, so that /Length counts the encoded bytes alone.
        streamStart_ = sink_->offset();
        pageOpen_ = true;
        return encoder_->Begin(format, *sink_) || Failed();
    }

    bool WriteRow(const std::uint8_t* row) override {
        if (rows_ == kMaxImageSide) {
            return Fail("the image is longer than " + std::to_string(kMaxImageSide) + " rows");
        }
        ++rows_;
        return encoder_->WriteRow(row) || Failed();
    }

    bool EndPage() override {
        // Cleared even if the rest fails, so that Finish does not try to end the page again.
        pageOpen_ = false;
        if (rows_ == 0) {
            return Fail("cannot write " + file_.path() + ": the page has no rows");
        }
        // Must come before the length is taken, as an encoder may hold back data until its end.
        if (!encoder_->Finish()) {
            return Failed();
        }
        encoder_.reset();
        const std::uint64_t length = sink_->offset() - streamStart_;
        // 2480 pixels at 300 dpi make 2480 * 72 / 300 = 595.2 points.
        const double width = Points(format_.width, format_.xDpi);
        const double height = Points(rows_, format_.yDpi);
        // An image fills a unit square in PDF, so the matrix scales it to the whole page.
        const std::string content = "q " + PdfNumber(width) + " 0 0 " + PdfNumber(height) + " 0 0 cm /Im0 Do Q\n";
        const unsigned contents = NewObject();
        const unsigned page = NewObject();
        const bool written =
            sink_->Put("\nendstream\nendobj\n") && WriteObject(length_, std::to_string(length)) &&
            (format_.heightKnown || WriteObject(height_, std::to_string(rows_))) &&
            WriteObject(contents, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                      "endstream") &&
            WriteObject(page, "<< /Type /Page /Parent " + Ref(kPageTree) + " /MediaBox [0 0 " + PdfNumber(width) +
                                  " " + PdfNumber(height) + "] /Resources << /XObject << /Im0 " + Ref(image_) +
                                  " >> >> /Contents " + Ref(contents) + " >>");
        if (!written) {
            return Failed();
        }
        pages_.push_back(page);
        return true;
    }

    // Serves a page that has not ended: pages_ is not shortened, so a page already listed there
    // would point to removed objects. The encoder goes first, so that nothing it may still write
    // comes after the cut.
    void AbandonPage() override {
        pageOpen_ = false;
        encoder_.reset();
        offsets_.resize(objectsBefore_);
        if (sink_ != nullptr) {
            sink_->CutBack(pageStart_);
        }
    }

    bool Finish() override {
        if (pageOpen_ && !EndPage()) {
            return false;
        }
        if (sink_ == nullptr || pages_.empty()) {
            return Fail("cannot write " + file_.path() + ": it has no pages");
        }
        if (sink_->failed()) {
            return Failed();
        }
        // Two pages of known height take four objects apiece, so kids becomes "7 0 R 11 0 R".
        std::string kids;
        for (const unsigned page : pages_) {
            kids += (kids.empty() ? "" : " ") + Ref(page);
        }
        std::string information = "<< /Producer (korvane-scan) /CreationDate " + PdfDate(std::time(nullptr));
        if (!settings_.pdfTitle.empty()) {
            information += " /Title " + PdfTextString(settings_.pdfTitle);
        }
        const bool written =
            WriteObject(kPageTree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
                                       " >>") &&
            WriteObject(kCatalog, "<< /Type /Catalog /Pages " + Ref(kPageTree) + " >>") &&
            WriteObject(kInformation, information + " >>") && WriteCrossReference();
        return written || Failed();
    }

private:
    // When MakeGroup4Encoder returns null, a black-and-white page falls through to Flate, as do
    // pages of other depths and, even with pdfJpegPages, of unknown height.
    std::unique_ptr<StreamEncoder> EncoderFor(const RowLayout& format) const {
        if (format.pixelType == TWPT_BW) {
            if (std::unique_ptr<StreamEncoder> group4 = MakeGroup4Encoder()) {
                return group4;
            }
        } else if (settings_.pdfJpegPages && format.BitsPerSample() == 8 && format.heightKnown) {
            return MakeJpegEncoder(settings_.jpegQuality);
        }
        return MakeFlateEncoder(kPngZlibLevel);
    }

    // The number is the new size, so slot N - 1 belongs to object N; its offset stays 0 until
    // StartObject.
    unsigned NewObject() {
        offsets_.push_back(0);
        return static_cast<unsigned>(offsets_.size());
    }

    bool StartObject(unsigned object) {
        offsets_[object - 1] = sink_->offset();
        return sink_->Put(std::to_string(object) + " 0 obj\n");
    }

    bool WriteObject(unsigned object, const std::string& body) {
        return StartObject(object) && sink_->Put(body + "\nendobj\n");
    }

    bool WriteCrossReference() {
        // The objects all lie before this point, so testing it alone covers the offset of each.
        const std::uint64_t start = sink_->offset();
        // A table entry holds ten digits of offset.
        if (start > 9999999999ull) {
            return Fail("cannot write " + file_.path() + ": it is larger than a PDF's cross-reference table can "
                        "address (about 9.3 GiB); scan fewer pages into each file");
        }
        // Object 0 heads the free list, hence one entry more than offsets_ holds.
        std::string table = "xref\n0 " + std::to_string(offsets_.size() + 1) + "\n0000000000 65535 f \n";
        // An entry is exactly 20 bytes, as the format demands: offset 1234 becomes "0000001234
        // 00000 n" with a space and a newline after it.
        char entry[24];
        for (const std::uint64_t offset : offsets_) {
            std::snprintf(entry, sizeof(entry), "%010llu 00000 n \n", static_cast<unsigned long long>(offset));
            table += entry;
        }
        table += "trailer\n<< /Size " + std::to_string(offsets_.size() + 1) + " /Root " + Ref(kCatalog) +
                 " /Info " + Ref(kInformation) + " >>\nstartxref\n" + std::to_string(start) + "\n%%EOF\n";
        return sink_->Put(table);
    }

    // Returns false in every case, for use after ||. The sink's reason comes first, since an
    // encoder may fail just because its output could not be written.
    bool Failed() {
        if (sink_ != nullptr && sink_->failed()) {
            return Fail("cannot write " + file_.path() + ": " + sink_->reason());
        }
        return Fail("cannot write " + file_.path() + ": " +
                    (encoder_ != nullptr && !encoder_->error().empty() ? encoder_->error() : "the page failed"));
    }

    OutputFile& file_;
    const WriterSettings settings_;
    std::unique_ptr<FileSink> sink_;
    // Each object's offset, by its number less one.
    std::vector<std::uint64_t> offsets_;
    std::vector<unsigned> pages_;
    RowLayout format_;
    std::unique_ptr<StreamEncoder> encoder_;
    std::uint32_t rows_ = 0;
    bool pageOpen_ = false;
    unsigned image_ = 0;
    unsigned length_ = 0;
    unsigned height_ = 0;
    std::uint64_t pageStart_ = 0;
    std::size_t objectsBefore_ = 0;
    std::uint64_t streamStart_ = 0;
};

}  // namespace

// The file must outlive the writer and be open by the first page, when its stream is taken.
std::unique_ptr<MultiPageWriter> MakePdfWriter(OutputFile& file, const WriterSettings& settings) {
    return std::make_unique<PdfWriter>(file, settings);
}

}  // namespace scan
