// One zlib stream of an image's rows, compressed in bands on worker
// threads while later rows still arrive. Each band is a run of deflate
// blocks ended on a byte boundary by a full flush, primed with the 32 KiB
// that precede it so the join costs almost nothing in size; the bands'
// Adler-32 sums are combined into the stream's. The bytes are the same
// whatever the number of threads, and at most a few bands are held.
//
// A row equal to the row above is held as a count rather than copied, and
// weighs a fraction of its bytes toward the band's size: pages of blank
// or drawn rows compress hundreds to one, where the block header and the
// flush that every band costs (about 20 bytes) would otherwise show.
//
// Rows are first turned into the bytes the stream holds by a RowCoder
// (a PNG filter, a change of byte order), on the workers too. The sink is
// only ever called from the thread that calls WriteRow and Finish.
#ifndef KORVANE_SCAN_BAND_DEFLATE_H
#define KORVANE_SCAN_BAND_DEFLATE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "first_error.h"
#include "stream_encoder.h"

namespace scan {

class RowCoder {
public:
    virtual ~RowCoder() = default;
    // The bytes each row becomes in the stream.
    virtual std::size_t CodedRowBytes() const = 0;
    // Writes CodedRowBytes() bytes for `row` at `out`; `above` is the row
    // before it, null for the image's top row. `scratch` is the calling
    // thread's own. Called on several threads at once.
    virtual void Code(const std::uint8_t* above, const std::uint8_t* row, std::uint8_t* out,
                      std::vector<std::uint8_t>& scratch) const = 0;
    // Whether a run of equal rows codes small: by default only when deflate
    // can reach back a whole coded row; a coder that takes the row above
    // (the PNG filter Up) makes them zeros at any width.
    virtual bool RepeatedRowsCodeSmall() const;
};

struct BandDeflateSettings {
    int level = 6;
    int strategy = 0;  // Z_DEFAULT_STRATEGY
    // Worker threads; 0 compresses every band on the calling thread.
    unsigned threads = 0;
    // Raw bytes of rows in one band (at least one row).
    std::size_t bandBytes = 512 * 1024;
    // A row equal to the row above counts 1/repeatDivisor of its bytes
    // toward bandBytes (where the coder codes such runs small); 1 counts it
    // whole. At 4 a page of such rows costs about 1 % in band edges and
    // still spreads over the threads: deflate takes as long over zeros as
    // over a photograph's rows, and 16 made a blank page one band, three
    // times slower on 15 cores.
    unsigned repeatDivisor = 4;
};

class BandDeflate : public FirstError {
public:
    BandDeflate(const BandDeflateSettings& settings, std::unique_ptr<RowCoder> coder);
    ~BandDeflate();
    BandDeflate(const BandDeflate&) = delete;
    BandDeflate& operator=(const BandDeflate&) = delete;

    // Rows of `rowBytes` bytes; the stream goes to `sink` band by band.
    bool Begin(std::size_t rowBytes, ByteSink& sink);
    bool WriteRow(const std::uint8_t* row);
    // Compresses what is left and writes the stream's end.
    bool Finish();

    // Worker threads started so far (small images start none).
    unsigned threadsStarted() const;

private:
    bool FailFromBands();

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace scan

#endif  // KORVANE_SCAN_BAND_DEFLATE_H
