#include "jpeg.hpp"

#include <fmt/format.h>
#include <turbojpeg.h>

#include <limits>

namespace talvoro::capture {

using kestrel::make_error;
using kestrel::Result;

struct JpegEncoder::Impl {
    tjhandle handle = nullptr;
    unsigned char* buffer = nullptr;  // tjAlloc'd, worst-case size for the largest image so far
    unsigned long capacity = 0;

    ~Impl() {
        if (buffer) tjFree(buffer);
        if (handle) tjDestroy(handle);
    }
};

JpegEncoder::JpegEncoder() : impl_(std::make_unique<Impl>()) { impl_->handle = tjInitCompress(); }
JpegEncoder::~JpegEncoder() = default;

Result<std::vector<std::uint8_t>> JpegEncoder::encode(const RgbaImage& image, int quality) {
    Impl& d = *impl_;
    if (!d.handle) return make_error(tjGetErrorStr2(nullptr));
    if (image.width == 0 || image.height == 0) return make_error("image has no pixels");
    if (image.width > std::numeric_limits<int>::max() / 4 || image.height > std::numeric_limits<int>::max())
        return make_error("image is too large");
    if (image.pixels.size() / 4 / image.width < image.height)
        return make_error("pixel buffer is shorter than width x height x 4 bytes");
    // Room for the worst case, so TurboJPEG never reallocates behind our back.
    const unsigned long need = tjBufSize(int(image.width), int(image.height), TJSAMP_420);
    if (need == static_cast<unsigned long>(-1)) return make_error(tjGetErrorStr2(nullptr));
    if (need > static_cast<unsigned long>(std::numeric_limits<int>::max())) return make_error("image is too large");
    if (need > d.capacity) {
        if (d.buffer) tjFree(d.buffer);
        d.capacity = 0;
        d.buffer = tjAlloc(int(need));
        if (!d.buffer) return make_error("out of memory for the JPEG buffer");
        d.capacity = need;
    }
    // RGBX input: TurboJPEG reads three bytes of every four, so no RGB copy is made.
    unsigned long size = d.capacity;
    const int rc = tjCompress2(d.handle, image.pixels.data(), int(image.width), int(image.width) * 4, int(image.height),
                               TJPF_RGBX, &d.buffer, &size, TJSAMP_420, quality, TJFLAG_NOREALLOC);
    if (rc != 0) return make_error(tjGetErrorStr2(d.handle));
    return std::vector<std::uint8_t>(d.buffer, d.buffer + size);
}

Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, std::uint8_t quality) {
    thread_local JpegEncoder encoder;
    auto r = encoder.encode(image, quality);
    if (!r) return make_error(fmt::format("JPEG encode failed: {}", r.message()));
    return r;
}

}  // namespace talvoro::capture
