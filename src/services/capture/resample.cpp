#include "resample.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace talvoro::capture {

namespace {

constexpr double kMax = double(std::numeric_limits<std::uint32_t>::max());

// Rounded half away from zero, at least 1; a product that is not a number (a zero side) also gives 1.
double side(double v) {
    if (!std::isfinite(v) && !(v > 0)) return 1;
    return std::max(1.0, std::round(v));
}

// Source span and weights of every output index along one axis.
struct Taps {
    std::vector<std::uint32_t> first;  // first source index per output index
    std::vector<std::uint32_t> count;
    std::vector<float> weights;  // flattened, count[i] per output index
    std::vector<std::size_t> offset;
};

Taps make_taps(std::uint32_t src, std::uint32_t dst) {
    Taps t;
    t.first.resize(dst);
    t.count.resize(dst);
    t.offset.resize(dst);
    const double scale = double(src) / double(dst);
    for (std::uint32_t i = 0; i < dst; ++i) {
        const double start = i * scale;
        const double end = std::min(double(src), (i + 1) * scale);
        std::uint32_t a = std::uint32_t(start);
        std::uint32_t b = std::min<std::uint32_t>(src, std::uint32_t(std::ceil(end)));
        if (b <= a) b = std::min(src, a + 1);
        t.first[i] = a;
        t.count[i] = b - a;
        t.offset[i] = t.weights.size();
        double total = 0;
        for (std::uint32_t k = a; k < b; ++k)
            total += std::max(0.0, std::min(end, k + 1.0) - std::max(start, double(k)));
        for (std::uint32_t k = a; k < b; ++k) {
            const double w = std::max(0.0, std::min(end, k + 1.0) - std::max(start, double(k)));
            t.weights.push_back(total > 0 ? float(w / total) : 1.0f / float(b - a));
        }
    }
    return t;
}

}  // namespace

Size fit_within(std::uint32_t width, std::uint32_t height, std::uint32_t box_width, std::uint32_t box_height) {
    const double ratio = std::min(double(box_width) / double(width), double(box_height) / double(height));
    double w = side(width * ratio);
    double h = side(height * ratio);
    if (w > kMax) {
        w = kMax;
        h = side(height * (kMax / width));
    } else if (h > kMax) {
        h = kMax;
        w = side(width * (kMax / height));
    }
    return Size{std::uint32_t(std::min(w, kMax)), std::uint32_t(std::min(h, kMax))};
}

RgbaImage resize_box(const RgbaImage& src, Size size) {
    RgbaImage out = RgbaImage::filled(size.width, size.height);
    if (src.width == 0 || src.height == 0 || size.width == 0 || size.height == 0) return out;
    if (size.width == src.width && size.height == src.height) {
        out.pixels.assign(src.pixels.begin(), src.pixels.begin() + out.pixels.size());
        return out;
    }
    const Taps tx = make_taps(src.width, size.width);
    const Taps ty = make_taps(src.height, size.height);
    std::vector<float> row(std::size_t(src.width) * 4);
    const std::size_t src_stride = std::size_t(src.width) * 4;
    for (std::uint32_t y = 0; y < size.height; ++y) {
        // Vertical pass into one float row, then horizontal pass out of it.
        std::fill(row.begin(), row.end(), 0.0f);
        for (std::uint32_t k = 0; k < ty.count[y]; ++k) {
            const float w = ty.weights[ty.offset[y] + k];
            const std::uint8_t* s = src.pixels.data() + (ty.first[y] + k) * src_stride;
            for (std::size_t i = 0; i < src_stride; ++i) row[i] += w * s[i];
        }
        std::uint8_t* d = out.pixels.data() + std::size_t(y) * size.width * 4;
        for (std::uint32_t x = 0; x < size.width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < tx.count[x]; ++k) {
                const float w = tx.weights[tx.offset[x] + k];
                const float* p = row.data() + std::size_t(tx.first[x] + k) * 4;
                for (int c = 0; c < 4; ++c) acc[c] += w * p[c];
            }
            for (int c = 0; c < 4; ++c) d[x * 4 + c] = std::uint8_t(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
        }
    }
    return out;
}

}  // namespace talvoro::capture
