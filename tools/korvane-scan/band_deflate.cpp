#include "band_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <string>
#include <thread>

namespace scan {

namespace {

// Deflate's window: what a band is primed with from the rows before it.
constexpr std::size_t kWindowBytes = 32 * 1024;
constexpr std::size_t kHeaderBytes = 2;
constexpr std::size_t kTrailerBytes = 4;

// The zlib header for `level`, as deflate itself writes it (32 KiB window,
// no dictionary).
void WriteHeader(int level, std::uint8_t* out) {
    const unsigned speed = level >= 0 && level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    unsigned header = (0x78u << 8) | (speed << 6);
    header += 31 - header % 31;
    out[0] = static_cast<std::uint8_t>(header >> 8);
    out[1] = static_cast<std::uint8_t>(header);
}

// What deflate's matches need to find a whole coded row behind them.
constexpr std::size_t kMinLookahead = 258 + 3 + 1;
// Coded rows go to deflate a piece at a time, so a band of many repeated
// rows needs no buffer of its coded size.
constexpr std::size_t kPieceBytes = 256 * 1024;

// A band of rows, preceded by the rows its coding and priming need; and,
// once compressed, its part of the stream. Rows are held as distinct rows,
// each with the number of image rows it stands for (a row equal to the
// one above it extends the count).
struct Band {
    std::unique_ptr<std::uint8_t[]> raw;
    std::unique_ptr<std::uint32_t[]> counts;  // image rows per held row
    std::size_t heldRows = 0;  // distinct rows in raw
    std::uint64_t firstRow = 0;  // the image row raw begins with
    std::uint64_t bandStart = 0;  // the first row this band compresses
    std::uint64_t imageRows = 0;  // image rows held, counts summed
    std::size_t weight = 0;  // toward the band's size, in bytes
    bool last = false;

    std::unique_ptr<std::uint8_t[]> out;
    std::size_t outCapacity = 0;
    std::size_t outBytes = 0;
    uLong adler = 1;
    std::size_t codedBytes = 0;
    bool done = false;
    std::string error;

    std::uint64_t End() const { return firstRow + imageRows; }
};

// One thread's deflate state and buffers, kept from band to band.
struct Compressor {
    z_stream z{};
    bool started = false;
    std::vector<std::uint8_t> coded;
    std::vector<std::uint8_t> scratch;

    Compressor() = default;
    ~Compressor() {
        if (started) {
            deflateEnd(&z);
        }
    }
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;
};

bool Grow(Band& band, std::size_t capacity) {
    std::unique_ptr<std::uint8_t[]> bigger(new (std::nothrow) std::uint8_t[capacity]);
    if (!bigger) {
        return false;
    }
    if (band.outBytes > 0) {
        std::memcpy(bigger.get(), band.out.get(), band.outBytes);
    }
    band.out = std::move(bigger);
    band.outCapacity = capacity;
    return true;
}

// The band's image rows in order, each with the row above it (null above
// the image's top row).
class HeldRows {
public:
    HeldRows(const Band& band, std::size_t rowBytes) : band_(band), rowBytes_(rowBytes), row_(band.firstRow) {}

    // Moves to image row `r`, no earlier than the last.
    void Seek(std::uint64_t r) {
        while (r >= row_ + band_.counts[held_]) {
            row_ += band_.counts[held_];
            ++held_;
        }
        at_ = r;
    }
    const std::uint8_t* Row() const { return band_.raw.get() + held_ * rowBytes_; }
    // The held row itself inside a run; the held row before at a run's start.
    const std::uint8_t* Above() const {
        if (at_ == 0) {
            return nullptr;
        }
        return at_ > row_ ? Row() : Row() - rowBytes_;
    }
    bool Repeat() const { return at_ > row_; }
    std::size_t Held() const { return held_; }

private:
    const Band& band_;
    const std::size_t rowBytes_;
    std::uint64_t row_;  // the image row the held row held_ begins at
    std::size_t held_ = 0;
    std::uint64_t at_ = 0;
};

// Image rows [from, to) coded into c.coded from its start; a repeat of the
// row coded just before is the same bytes again.
void CodeRows(HeldRows& rows, std::uint64_t from, std::uint64_t to, Compressor& c, const RowCoder& coder) {
    const std::size_t codedRowBytes = coder.CodedRowBytes();
    c.coded.resize(static_cast<std::size_t>(to - from) * codedRowBytes);
    std::size_t lastHeld = SIZE_MAX;
    for (std::uint64_t r = from; r < to; ++r) {
        rows.Seek(r);
        std::uint8_t* out = c.coded.data() + static_cast<std::size_t>(r - from) * codedRowBytes;
        if (r > from && rows.Repeat() && rows.Held() == lastHeld) {
            std::memcpy(out, out - codedRowBytes, codedRowBytes);
            continue;
        }
        coder.Code(rows.Above(), rows.Row(), out, c.scratch);
        lastHeld = rows.Repeat() ? rows.Held() : SIZE_MAX;
    }
}

// Deflates what is at next_in with `flush`, growing the band's output as
// needed; false, with band.error, on failure.
bool Deflate(Band& band, Compressor& c, int flush) {
    for (;;) {
        c.z.next_out = band.out.get() + band.outBytes;
        c.z.avail_out = static_cast<uInt>(band.outCapacity - kTrailerBytes - band.outBytes);
        const int result = deflate(&c.z, flush);
        band.outBytes = band.outCapacity - kTrailerBytes - c.z.avail_out;
        if (result == Z_STREAM_ERROR) {
            band.error = "zlib failed to compress the image";
            return false;
        }
        if (flush == Z_FINISH ? result == Z_STREAM_END : c.z.avail_out != 0) {
            return true;
        }
        if (!Grow(band, band.outCapacity * 2)) {
            band.error = "not enough memory to compress the image";
            return false;
        }
    }
}

// Codes and compresses `band`; false, with band.error, on failure.
bool Compress(Band& band, Compressor& c, const RowCoder& coder, const BandDeflateSettings& settings,
              std::size_t rowBytes) {
    const std::size_t codedRowBytes = coder.CodedRowBytes();
    HeldRows rows(band, rowBytes);
    // The first row held only serves as the row above the next.
    const std::uint64_t codeFrom = band.firstRow == 0 ? 0 : band.firstRow + 1;
    CodeRows(rows, codeFrom, band.bandStart, c, coder);
    const std::size_t primeBytes = std::min(kWindowBytes, c.coded.size());

    if (!c.started) {
        if (deflateInit2(&c.z, settings.level, Z_DEFLATED, -15, 8, settings.strategy) != Z_OK) {
            band.error = "zlib could not start a compressed stream";
            return false;
        }
        c.started = true;
    } else if (deflateReset(&c.z) != Z_OK) {
        band.error = "zlib could not start a compressed stream";
        return false;
    }
    if (primeBytes > 0 &&
        deflateSetDictionary(&c.z, c.coded.data() + c.coded.size() - primeBytes, static_cast<uInt>(primeBytes)) !=
            Z_OK) {
        band.error = "zlib could not prime a band of the image";
        return false;
    }
    const std::uint64_t bandRows = band.End() - band.bandStart;
    band.codedBytes = static_cast<std::size_t>(bandRows) * codedRowBytes;
    // Room for the band as if its rows were all distinct; repeats, which
    // compress far smaller, grow it only if they must.
    const std::size_t distinctBytes = std::min(band.codedBytes, (band.heldRows + 1) * codedRowBytes);
    const std::size_t wanted = kHeaderBytes + deflateBound(&c.z, static_cast<uLong>(distinctBytes)) + 16 + kTrailerBytes;
    band.outBytes = 0;
    if (band.outCapacity < wanted && !Grow(band, wanted)) {
        band.error = "not enough memory to compress the image";
        return false;
    }
    if (band.bandStart == 0) {
        WriteHeader(settings.level, band.out.get());
        band.outBytes = kHeaderBytes;
    }
    const std::uint64_t rowsPerPiece = std::max<std::size_t>(kPieceBytes / codedRowBytes, 1);
    band.adler = adler32(0, Z_NULL, 0);
    for (std::uint64_t r = band.bandStart; r < band.End(); r += rowsPerPiece) {
        CodeRows(rows, r, std::min(band.End(), r + rowsPerPiece), c, coder);
        band.adler = adler32(band.adler, c.coded.data(), static_cast<uInt>(c.coded.size()));
        c.z.next_in = c.coded.data();
        c.z.avail_in = static_cast<uInt>(c.coded.size());
        if (!Deflate(band, c, Z_NO_FLUSH)) {
            return false;
        }
    }
    return Deflate(band, c, band.last ? Z_FINISH : Z_FULL_FLUSH);
}

void CompressCatching(Band& band, Compressor& c, const RowCoder& coder, const BandDeflateSettings& settings,
                      std::size_t rowBytes) {
    try {
        Compress(band, c, coder, settings, rowBytes);
    } catch (const std::bad_alloc&) {
        band.error = "not enough memory to compress the image";
    } catch (const std::exception& e) {
        band.error = std::string("could not compress the image: ") + e.what();
    }
}

}  // namespace

bool RowCoder::RepeatedRowsCodeSmall() const { return CodedRowBytes() + kMinLookahead <= kWindowBytes; }

struct BandDeflate::State {
    BandDeflateSettings settings;
    std::unique_ptr<RowCoder> coder;
    std::size_t rowBytes = 0;
    std::size_t rowsPerBand = 1;
    std::size_t primeRows = 0;  // held before a band: priming, and the row above those
    std::size_t repeatWeight = 0;  // a repeated row's weight; 0: repeats held as any row
    ByteSink* sink = nullptr;
    bool failed = false;
    std::string bandError;  // the first band's failure, in the stream's order
    uLong adler = 1;

    std::vector<std::unique_ptr<Band>> bands;  // every band made, reused
    std::vector<Band*> spare;
    std::deque<Band*> inFlight;  // in the stream's order
    Band* filling = nullptr;
    Compressor own;

    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable finished;
    std::deque<Band*> queue;
    bool stop = false;
    std::vector<std::thread> workers;

    std::size_t MaxInFlight() const { return settings.threads + 2; }

    void Work() {
        Compressor c;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            work.wait(lock, [this] { return stop || !queue.empty(); });
            if (stop) {
                return;
            }
            Band* band = queue.front();
            queue.pop_front();
            lock.unlock();
            CompressCatching(*band, c, *coder, settings, rowBytes);
            lock.lock();
            band->done = true;
            finished.notify_all();
        }
    }

    void StopWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stop = true;
        }
        work.notify_all();
        for (std::thread& worker : workers) {
            worker.join();
        }
        workers.clear();
    }

    // A band to fill, made or reused; null when memory is short.
    Band* TakeBand() {
        if (!spare.empty()) {
            Band* band = spare.back();
            spare.pop_back();
            return band;
        }
        auto band = std::make_unique<Band>();
        band->raw.reset(new (std::nothrow) std::uint8_t[(primeRows + rowsPerBand) * rowBytes]);
        band->counts.reset(new (std::nothrow) std::uint32_t[primeRows + rowsPerBand]);
        if (!band->raw || !band->counts) {
            return nullptr;
        }
        bands.push_back(std::move(band));
        return bands.back().get();
    }

    // The band after `previous` (null at the top), holding the rows before it
    // that it needs.
    bool StartBand(const Band* previous) {
        Band* band = TakeBand();
        if (band == nullptr) {
            return false;
        }
        band->done = false;
        band->last = false;
        band->error.clear();
        band->heldRows = 0;
        band->imageRows = 0;
        band->weight = 0;
        band->firstRow = 0;
        band->bandStart = 0;
        if (previous != nullptr) {
            // The last primeRows image rows, as the held rows that stand for them.
            std::uint64_t kept = 0;
            std::size_t from = previous->heldRows;
            while (from > 0 && kept < primeRows) {
                --from;
                kept += previous->counts[from];
            }
            band->heldRows = previous->heldRows - from;
            std::memcpy(band->raw.get(), previous->raw.get() + from * rowBytes, band->heldRows * rowBytes);
            std::memcpy(band->counts.get(), previous->counts.get() + from, band->heldRows * sizeof(std::uint32_t));
            if (kept > primeRows) {
                band->counts[0] -= static_cast<std::uint32_t>(kept - primeRows);
                kept = primeRows;
            }
            band->imageRows = kept;
            band->firstRow = previous->End() - kept;
            band->bandStart = previous->End();
        }
        filling = band;
        return true;
    }

    // Holds `row` in the filling band: a repeat of the row before extends
    // its count, where repeats code small and the count has room.
    void Hold(const std::uint8_t* row) {
        Band& band = *filling;
        if (repeatWeight > 0 && band.heldRows > 0) {
            std::uint32_t& count = band.counts[band.heldRows - 1];
            if (count < UINT32_MAX && std::memcmp(band.raw.get() + (band.heldRows - 1) * rowBytes, row, rowBytes) == 0) {
                ++count;
                ++band.imageRows;
                band.weight += repeatWeight;
                return;
            }
        }
        std::memcpy(band.raw.get() + band.heldRows * rowBytes, row, rowBytes);
        band.counts[band.heldRows] = 1;
        ++band.heldRows;
        ++band.imageRows;
        band.weight += rowBytes;
    }

    bool Full() const { return filling->weight >= rowsPerBand * rowBytes; }

    bool StartWorker() {
        try {
            workers.emplace_back([this] { Work(); });
            return true;
        } catch (const std::exception&) {
            // Fewer threads, or none: the bands are compressed all the same.
            return false;
        }
    }

    // Hands the filling band on; a single band with no worker yet (a small
    // image) is compressed here rather than start a thread for it.
    void Submit(bool last) {
        Band* band = filling;
        filling = nullptr;
        band->last = last;
        inFlight.push_back(band);
        const bool alone = last && workers.empty();
        if (!alone && workers.size() < settings.threads && workers.size() < inFlight.size()) {
            StartWorker();
        }
        if (workers.empty()) {
            CompressCatching(*band, own, *coder, settings, rowBytes);
            band->done = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            queue.push_back(band);
        }
        work.notify_one();
    }

    // Writes the oldest band once it is compressed.
    bool WriteOldest() {
        Band* band = inFlight.front();
        {
            std::unique_lock<std::mutex> lock(mutex);
            finished.wait(lock, [band] { return band->done; });
        }
        inFlight.pop_front();
        spare.push_back(band);
        if (!band->error.empty()) {
            bandError = band->error;
            return false;
        }
        adler = adler32_combine(adler, band->adler, static_cast<z_off_t>(band->codedBytes));
        if (band->last) {
            std::uint8_t* trailer = band->out.get() + band->outBytes;
            for (int i = 0; i < 4; ++i) {
                trailer[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
            }
            band->outBytes += kTrailerBytes;
        }
        return sink->Put(band->out.get(), band->outBytes);
    }

    bool Done(const Band* band) {
        std::lock_guard<std::mutex> lock(mutex);
        return band->done;
    }

    // Writes what is compressed, and waits while too many bands are held.
    bool Drain(bool all) {
        while (!inFlight.empty() && (all || inFlight.size() >= MaxInFlight() || Done(inFlight.front()))) {
            if (!WriteOldest()) {
                return false;
            }
        }
        return true;
    }
};

BandDeflate::BandDeflate(const BandDeflateSettings& settings, std::unique_ptr<RowCoder> coder)
    : state_(std::make_unique<State>()) {
    state_->settings = settings;
    state_->coder = std::move(coder);
}

BandDeflate::~BandDeflate() { state_->StopWorkers(); }

unsigned BandDeflate::threadsStarted() const { return static_cast<unsigned>(state_->workers.size()); }

bool BandDeflate::Begin(std::size_t rowBytes, ByteSink& sink) {
    State& s = *state_;
    s.sink = &sink;
    s.rowBytes = std::max<std::size_t>(rowBytes, 1);
    s.rowsPerBand = std::max<std::size_t>(s.settings.bandBytes / s.rowBytes, 1);
    const std::size_t codedRowBytes = std::max<std::size_t>(s.coder->CodedRowBytes(), 1);
    s.primeRows = (kWindowBytes + codedRowBytes - 1) / codedRowBytes + 1;
    s.repeatWeight = s.settings.repeatDivisor > 1 && s.coder->RepeatedRowsCodeSmall()
                         ? std::max<std::size_t>(s.rowBytes / s.settings.repeatDivisor, 1)
                         : 0;
    if (!s.StartBand(nullptr)) {
        s.failed = true;
        return Fail("not enough memory to compress the image");
    }
    return true;
}

bool BandDeflate::WriteRow(const std::uint8_t* row) {
    State& s = *state_;
    if (s.failed) {
        return false;
    }
    if (s.Full()) {
        const Band* full = s.filling;
        s.Submit(false);
        if (!s.StartBand(full)) {
            s.failed = true;
            return Fail("not enough memory to compress the image");
        }
        if (!s.Drain(false)) {
            s.failed = true;
            return FailFromBands();
        }
    }
    s.Hold(row);
    return true;
}

bool BandDeflate::Finish() {
    State& s = *state_;
    if (s.failed || s.filling == nullptr) {
        return false;
    }
    s.Submit(true);
    if (!s.Drain(true)) {
        s.failed = true;
        return FailFromBands();
    }
    return true;
}

bool BandDeflate::FailFromBands() {
    // A sink that failed keeps its own reason.
    return state_->bandError.empty() ? false : Fail(state_->bandError);
}

}  // namespace scan
