#include "png_rows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sample_order.h"

namespace scan {

namespace {

inline std::uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// The predictor from the byte to the left (a), above (b) and above left (c).
template <int Type>
inline int Predict(int a, int b, int c) {
    switch (Type) {
        case 1: return a;
        case 2: return b;
        case 3: return (a + b) / 2;
        case 4: return Paeth(a, b, c);
        default: return 0;
    }
}

// Calls visit(i, residual) for each byte of row x over its row above b,
// `bpp` bytes a pixel; the first pixel, with nothing to its left, apart so
// that the rest runs without a test.
template <int Type, typename Visit>
inline void Residuals(const std::uint8_t* x, const std::uint8_t* b, std::size_t begin, std::size_t end,
                      std::size_t bpp, Visit visit) {
    std::size_t i = begin;
    for (; i < end && i < bpp; ++i) {
        visit(i, static_cast<std::uint8_t>(x[i] - Predict<Type>(0, b[i], 0)));
    }
    for (; i < end; ++i) {
        visit(i, static_cast<std::uint8_t>(x[i] - Predict<Type>(x[i - bpp], b[i], b[i - bpp])));
    }
}

template <int Type>
void Filter(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp, std::uint8_t* out) {
    Residuals<Type>(x, b, 0, n, bpp, [out](std::size_t i, std::uint8_t v) { out[i] = v; });
}

// The filtered row's bytes taken as signed, their distances from zero
// summed; stops once past `limit` (looked at every few kilobytes).
template <int Type>
std::uint64_t Cost(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp,
                   std::uint64_t limit) {
    constexpr std::size_t kStretch = 4096;
    std::uint64_t sum = 0;
    for (std::size_t begin = 0; begin < n && sum <= limit; begin += kStretch) {
        std::uint32_t part = 0;
        Residuals<Type>(x, b, begin, std::min(n, begin + kStretch), bpp,
                        [&part](std::size_t, std::uint8_t v) { part += v < 128 ? v : 256u - v; });
        sum += part;
    }
    return sum;
}

void FilterAs(int type, const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp,
              std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(type);
    switch (type) {
        case 1: Filter<1>(x, b, n, bpp, out + 1); break;
        case 2: Filter<2>(x, b, n, bpp, out + 1); break;
        case 3: Filter<3>(x, b, n, bpp, out + 1); break;
        case 4: Filter<4>(x, b, n, bpp, out + 1); break;
        default: std::memcpy(out + 1, x, n); break;
    }
}

int Cheapest(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp) {
    // Ties go to the earlier type.
    std::uint64_t best = Cost<0>(x, b, n, bpp, UINT64_MAX);
    int type = 0;
    auto consider = [&](int t, std::uint64_t cost) {
        if (cost < best) {
            best = cost;
            type = t;
        }
    };
    consider(1, Cost<1>(x, b, n, bpp, best));
    consider(2, Cost<2>(x, b, n, bpp, best));
    consider(3, Cost<3>(x, b, n, bpp, best));
    consider(4, Cost<4>(x, b, n, bpp, best));
    return type;
}

class PngRows : public RowCoder {
public:
    PngRows(const RowLayout& format, PngFilter filter)
        : rowBytes_(format.RowBytes()),
          bpp_(format.bitsPerPixel >= 8 ? format.bitsPerPixel / 8 : 1),
          wide_(format.BitsPerSample() == 16 && HostIsLittleEndian()),
          filter_(filter) {}

    std::size_t CodedRowBytes() const override { return rowBytes_ + 1; }

    // A row equal to the one above filters to zeros under Up, which the
    // choice takes (or None, for a row of zeros).
    bool RepeatedRowsCodeSmall() const override {
        return filter_ == PngFilter::kChosen || filter_ == PngFilter::kUp || RowCoder::RepeatedRowsCodeSmall();
    }

    void Code(const std::uint8_t* above, const std::uint8_t* row, std::uint8_t* out,
              std::vector<std::uint8_t>& scratch) const override {
        if (filter_ == PngFilter::kNone) {
            out[0] = 0;
            Reorder(row, out + 1);
            return;
        }
        // The row above the top one counts as zeros.
        scratch.resize(2 * rowBytes_);
        std::uint8_t* const ours = scratch.data();
        std::uint8_t* const oursAbove = ours + rowBytes_;
        const std::uint8_t* current = row;
        const std::uint8_t* b = above;
        if (wide_) {
            CopyBigEndian16(row, rowBytes_, ours);
            current = ours;
        }
        if (above == nullptr) {
            std::memset(oursAbove, 0, rowBytes_);
            b = oursAbove;
        } else if (wide_) {
            CopyBigEndian16(above, rowBytes_, oursAbove);
            b = oursAbove;
        }
        const int type = filter_ == PngFilter::kChosen ? Cheapest(current, b, rowBytes_, bpp_)
                                                       : static_cast<int>(filter_) - 1;
        FilterAs(type, current, b, rowBytes_, bpp_, out);
    }

private:
    void Reorder(const std::uint8_t* row, std::uint8_t* out) const {
        if (wide_) {
            CopyBigEndian16(row, rowBytes_, out);
        } else {
            std::memcpy(out, row, rowBytes_);
        }
    }

    const std::size_t rowBytes_;
    const std::size_t bpp_;
    const bool wide_;
    const PngFilter filter_;
};

}  // namespace

std::unique_ptr<RowCoder> MakePngRows(const RowLayout& format, PngFilter filter) {
    return std::make_unique<PngRows>(format, filter);
}

PngFilter DefaultPngFilter(const RowLayout& format) {
    // Rows of less than a byte a pixel are not filtered, as libpng does.
    return format.bitsPerPixel < 8 ? PngFilter::kNone : PngFilter::kChosen;
}

}  // namespace scan
