#include "band_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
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

// A band of rows, preceded by the rows its coding and priming need; and,
// once compressed, its part of the stream.
struct Band {
    std::unique_ptr<std::uint8_t[]> raw;
    std::uint64_t firstRow = 0;  // the image row raw begins with
    std::uint64_t bandStart = 0;  // the first row this band compresses
    std::size_t heldRows = 0;
    bool last = false;

    std::unique_ptr<std::uint8_t[]> out;
    std::size_t outCapacity = 0;
    std::size_t outBytes = 0;
    uLong adler = 1;
    std::size_t codedBytes = 0;
    bool done = false;
    std::string error;

    std::uint64_t End() const { return firstRow + heldRows; }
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

// Codes and compresses `band`; false, with band.error, on failure.
bool Compress(Band& band, Compressor& c, const RowCoder& coder, const BandDeflateSettings& settings,
              std::size_t rowBytes) {
    const std::size_t codedRowBytes = coder.CodedRowBytes();
    // The first row held only serves as the row above the next.
    const std::uint64_t codeFrom = band.firstRow == 0 ? 0 : band.firstRow + 1;
    c.coded.resize(static_cast<std::size_t>(band.End() - codeFrom) * codedRowBytes);
    for (std::uint64_t r = codeFrom; r < band.End(); ++r) {
        const std::size_t held = static_cast<std::size_t>(r - band.firstRow);
        const std::uint8_t* row = band.raw.get() + held * rowBytes;
        coder.Code(r == 0 ? nullptr : row - rowBytes, row, c.coded.data() + (r - codeFrom) * codedRowBytes,
                   c.scratch);
    }
    const std::size_t primeEnd = static_cast<std::size_t>(band.bandStart - codeFrom) * codedRowBytes;
    const std::size_t primeBytes = std::min(kWindowBytes, primeEnd);
    std::uint8_t* data = c.coded.data() + primeEnd;
    band.codedBytes = c.coded.size() - primeEnd;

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
    if (primeBytes > 0 && deflateSetDictionary(&c.z, data - primeBytes, static_cast<uInt>(primeBytes)) != Z_OK) {
        band.error = "zlib could not prime a band of the image";
        return false;
    }
    const std::size_t wanted =
        kHeaderBytes + deflateBound(&c.z, static_cast<uLong>(band.codedBytes)) + 16 + kTrailerBytes;
    band.outBytes = 0;
    if (band.outCapacity < wanted && !Grow(band, wanted)) {
        band.error = "not enough memory to compress the image";
        return false;
    }
    if (band.bandStart == 0) {
        WriteHeader(settings.level, band.out.get());
        band.outBytes = kHeaderBytes;
    }
    c.z.next_in = data;
    c.z.avail_in = static_cast<uInt>(band.codedBytes);
    const int flush = band.last ? Z_FINISH : Z_FULL_FLUSH;
    for (;;) {
        c.z.next_out = band.out.get() + band.outBytes;
        c.z.avail_out = static_cast<uInt>(band.outCapacity - kTrailerBytes - band.outBytes);
        const int result = deflate(&c.z, flush);
        band.outBytes = band.outCapacity - kTrailerBytes - c.z.avail_out;
        if (result == Z_STREAM_ERROR) {
            band.error = "zlib failed to compress the image";
            return false;
        }
        if (band.last ? result == Z_STREAM_END : c.z.avail_out != 0) {
            break;
        }
        if (!Grow(band, band.outCapacity * 2)) {
            band.error = "not enough memory to compress the image";
            return false;
        }
    }
    band.adler = adler32(adler32(0, Z_NULL, 0), data, static_cast<uInt>(band.codedBytes));
    return true;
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

struct BandDeflate::State {
    BandDeflateSettings settings;
    std::unique_ptr<RowCoder> coder;
    std::size_t rowBytes = 0;
    std::size_t rowsPerBand = 1;
    std::size_t primeRows = 0;  // held before a band: priming, and the row above those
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
        if (!band->raw) {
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
        band->firstRow = 0;
        band->bandStart = 0;
        if (previous != nullptr) {
            const std::size_t kept = std::min(previous->heldRows, primeRows);
            std::memcpy(band->raw.get(), previous->raw.get() + (previous->heldRows - kept) * rowBytes,
                        kept * rowBytes);
            band->heldRows = kept;
            band->firstRow = previous->End() - kept;
            band->bandStart = previous->End();
        }
        filling = band;
        return true;
    }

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
    Band* band = s.filling;
    if (band->End() - band->bandStart == s.rowsPerBand) {
        s.Submit(false);
        if (!s.StartBand(band)) {
            s.failed = true;
            return Fail("not enough memory to compress the image");
        }
        if (!s.Drain(false)) {
            s.failed = true;
            return FailFromBands();
        }
        band = s.filling;
    }
    std::memcpy(band->raw.get() + band->heldRows * s.rowBytes, row, s.rowBytes);
    ++band->heldRows;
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
