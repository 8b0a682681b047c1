#include "png_rows.h"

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

// The predictor of byte i of row x, its row above b, `bpp` bytes a pixel.
template <int Type>
inline std::uint8_t Predict(const std::uint8_t* x, const std::uint8_t* b, std::size_t i, std::size_t bpp) {
    const int a = i >= bpp ? x[i - bpp] : 0;
    switch (Type) {
        case 1: return static_cast<std::uint8_t>(a);
        case 2: return b[i];
        case 3: return static_cast<std::uint8_t>((a + b[i]) / 2);
        case 4: return Paeth(a, b[i], i >= bpp ? b[i - bpp] : 0);
        default: return 0;
    }
}

template <int Type>
void Filter(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp, std::uint8_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(x[i] - Predict<Type>(x, b, i, bpp));
    }
}

// The filtered row's bytes taken as signed, their distances from zero
// summed; stops once past `limit`.
template <int Type>
std::uint64_t Cost(const std::uint8_t* x, const std::uint8_t* b, std::size_t n, std::size_t bpp,
                   std::uint64_t limit) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>(x[i] - Predict<Type>(x, b, i, bpp));
        sum += v < 128 ? v : 256 - v;
        if (sum > limit) {
            break;
        }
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
