/*
 * Chooses between two page sinks and runs their writers and output files. One opens an OutputFile
 * and an ImageWriter per page and commits in EndPage; the other keeps a single OutputFile and
 * MultiPageWriter from Prepare on and commits in Finish. Between BeginPage or BeginJpegPage and
 * EndPage or AbandonPage, rows go straight to the current writer. A writer's or file's failure is
 * copied into the base class by Fail, and the call returns false.
 */
#include "page_output.h"

#include "writer_factory.h"
#include "output_file.h"

namespace scan {

namespace {

WriterSettings SettingsOf(const Options& options) {
    WriterSettings settings;
    settings.tiffCompression = options.tiffCompression;
    settings.jpegQuality = options.quality;
    // PdfWriter encodes 8-bit grey and colour pages of known height as JPEG only when this is
    // true; otherwise it deflates them without loss.
    settings.pdfJpegPages = options.qualitySet;
    settings.pdfTitle = options.title;
    return settings;
}

OutputChoices ChoicesOf(const Options& options) {
    // PNM, PNG, JPEG, BMP and PDF place everything relative to their first
    // byte; libtiff's offsets count from the file's, and a TIFF of many
    // pages is read back after a page left out.
    const bool tiff = options.outputFormat == FileType::kTiff;
    // The same test by which MakePageOutput picks OneFileOfPages. A numbered batch puts one page
    // in a file, so its TIFFs are treated like a single scan's.
    const bool tiffPages = tiff && options.batch && !options.numberedFiles;
    const OutputChoices::InPlace inPlace = tiffPages ? OutputChoices::InPlace::kNever
                                           : tiff    ? OutputChoices::InPlace::kAtFileStart
                                                     : OutputChoices::InPlace::kAnywhere;
    return OutputChoices{options.stream, options.overwriteDevice, inPlace};
}

// One file per page: the single scan's file, or a batch's numbered files.
class FilePerPage : public PageOutput {
public:
    explicit FilePerPage(const Options& options) : options_(options) {}

    bool Prepare() override { return Open(1); }

    bool BeginPage(unsigned page, const RowLayout& format) override {
        // Prepare has already opened page 1's file, so it is reused here rather than created
        // twice. EndPage and AbandonPage leave file_ null, which makes the next page open its own;
        // the number test replaces a file opened for another page.
        if ((file_ == nullptr || filePage_ != page) && !Open(page)) {
            return false;
        }
        writer_ = MakeImageWriter(options_.outputFormat, *file_, SettingsOf(options_));
        return writer_->Begin(format) || Fail(writer_->error());
    }

    bool WriteRow(const std::uint8_t* row) override { return writer_->WriteRow(row) || Fail(writer_->error()); }

    bool BeginJpegPage(unsigned page, const RowLayout& format, const std::uint8_t* data, std::size_t size) override {
        if ((file_ == nullptr || filePage_ != page) && !Open(page)) {
            return false;
        }
        writer_ = MakeImageWriter(options_.outputFormat, *file_, SettingsOf(options_));
        return writer_->WriteJpegStream(format, data, size) || Fail(writer_->error());
    }

    bool EndPage() override {
        const bool finished = writer_->Finish() || Fail(writer_->error());
        // Closed before the rename, as Windows needs.
        writer_.reset();
        // An empty string stands for success in the tests below, so a Commit that fails has to
        // fill it in.
        std::string error;
        if (finished && !file_->Commit(&error)) {
            Fail(error);
        }
        // Dropped here rather than left to the destructor, so that a failed cut is kept in
        // cutFailure().
        if (!finished || !error.empty()) {
            Discard(*file_);
        }
        file_.reset();
        return finished && error.empty();
    }

    // The writer goes before the file it was made on. With file_ already null, as after EndPage,
    // nothing is discarded, so DropUnsaved can call this once pages have ended.
    void AbandonPage() override {
        writer_.reset();
        if (file_ != nullptr) {
            Discard(*file_);
        }
        file_.reset();
    }

    void DropUnsaved() override { AbandonPage(); }

    bool Finish() override { return true; }

    std::string PageName(unsigned page) const override {
        return options_.numberedFiles ? options_.batchNames.Name(Number(page)) : DisplayName(options_.outputPath);
    }

    std::string Saved(unsigned pages) const override {
        if (pages == 1) {
            return PageName(1);
        }
        return std::to_string(pages) + " pages, " + PageName(1) + " to " + PageName(pages);
    }

    bool SavesAtFinish() const override { return false; }

private:
    // With batchStart 10 and batchIncrement 2, page 1 is 10 and page 3 is 10 + 2 * 2 = 14.
    unsigned long long Number(unsigned page) const {
        return options_.batchStart + (page - 1ull) * options_.batchIncrement;
    }

    bool Open(unsigned page) {
        // The raw outputPath is used, since PageName would turn "-" into the words "standard
        // output".
        file_ = std::make_unique<OutputFile>(options_.numberedFiles ? PageName(page) : options_.outputPath,
                                             ChoicesOf(options_));
        filePage_ = page;
        std::string error;
        if (!file_->Create(&error)) {
            // filePage_ already names this page, so only a null file_ makes a later BeginPage try
            // again.
            file_.reset();
            return Fail(error);
        }
        return true;
    }

    // Held by reference: the Options must outlive this object.
    const Options& options_;
    std::unique_ptr<OutputFile> file_;
    unsigned filePage_ = 0;
    std::unique_ptr<ImageWriter> writer_;
};

// Every page into one multi-page TIFF or PDF, which takes its name at the end.
class OneFileOfPages : public PageOutput {
public:
    explicit OneFileOfPages(const Options& options)
        : file_(options.outputPath, ChoicesOf(options)), format_(options.outputFormat),
          settings_(SettingsOf(options)) {}

    bool Prepare() override {
        std::string error;
        if (!file_.Create(&error)) {
            return Fail(error);
        }
        // The page calls use writer_ without a null test, so they need a Prepare that succeeded.
        writer_ = MakeMultiPageWriter(format_, file_, settings_);
        return true;
    }

    bool BeginPage(unsigned, const RowLayout& format) override {
        return writer_->Begin(format) || Fail(writer_->error());
    }

    bool BeginJpegPage(unsigned, const RowLayout& format, const std::uint8_t* data, std::size_t size) override {
        return writer_->WriteJpegStream(format, data, size) || Fail(writer_->error());
    }

    bool WriteRow(const std::uint8_t* row) override { return writer_->WriteRow(row) || Fail(writer_->error()); }

    bool EndPage() override { return writer_->EndPage() || Fail(writer_->error()); }

    void AbandonPage() override { writer_->AbandonPage(); }

    bool Finish() override {
        if (!writer_->Finish()) {
            return Fail(writer_->error());
        }
        // The writer is gone before Commit closes and renames the file. If its Finish failed, it
        // stays until DropUnsaved releases it.
        writer_.reset();
        std::string error;
        return file_.Commit(&error) || Fail(error);
    }

    std::string PageName(unsigned page) const override { return "page " + std::to_string(page) + " of " + file_.path(); }

    std::string Saved(unsigned pages) const override {
        return file_.path() + " (" + std::to_string(pages) + (pages == 1 ? " page)" : " pages)");
    }

    bool SavesAtFinish() const override { return true; }

    void DropUnsaved() override {
        // Whatever the writer still writes comes before the cut.
        writer_.reset();
        Discard(file_);
    }

private:
    OutputFile file_;
    const FileType format_;
    const WriterSettings settings_;
    std::unique_ptr<MultiPageWriter> writer_;
};

}  // namespace

std::unique_ptr<PageOutput> MakePageOutput(const Options& options) {
    if (options.batch && !options.numberedFiles) {
        return std::make_unique<OneFileOfPages>(options);
    }
    return std::make_unique<FilePerPage>(options);
}

}  // namespace scan
