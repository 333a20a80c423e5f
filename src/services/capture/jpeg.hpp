#pragma once
// JPEG encoding of RGBA images with libjpeg-turbo. The alpha byte is dropped, never blended: transparent
// areas come out in their own colour (black for the empty parts of a composite).

#include "image.hpp"

#include <kestrel/result.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace talvoro::capture {

// Keeps one TurboJPEG compressor and its output buffer across frames. One thread at a time.
class JpegEncoder {
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder&) = delete;
    JpegEncoder& operator=(const JpegEncoder&) = delete;

    // Quality 1 to 100, 4:2:0 chroma. The error is the encoder's own text.
    kestrel::Result<std::vector<std::uint8_t>> encode(const RgbaImage& image, int quality);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The shared encode step of the capture paths, on a compressor kept per thread:
// fails with "JPEG encode failed: {encoder's text}".
kestrel::Result<std::vector<std::uint8_t>> encode_jpeg(const RgbaImage& image, std::uint8_t quality);

}  // namespace talvoro::capture
