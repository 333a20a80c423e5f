#include "support/screen_fixture.hpp"

#include <fmt/format.h>
#include <sodium.h>
#include <turbojpeg.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace talvoro::testing {

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

std::string to_string(Rgb c) { return fmt::format("rgb({}, {}, {})", c.r, c.g, c.b); }

struct ColourWindow::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_window_t window = 0;
    int cx = 0, cy = 0;
    Rgb colour;
};

ColourWindow::ColourWindow(int x, int y, unsigned width, unsigned height, Rgb colour) : impl_(new Impl) {
    impl_->conn = xcb_connect(nullptr, nullptr);
    impl_->colour = colour;
    impl_->cx = x + int(width / 2);
    impl_->cy = y + int(height / 2);
    if (xcb_connection_has_error(impl_->conn)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(impl_->conn)).data;
    impl_->root = screen->root;
    impl_->window = xcb_generate_id(impl_->conn);
    // TrueColor 24-bit: 0xRRGGBB.
    const std::uint32_t pixel = (std::uint32_t(colour.r) << 16) | (std::uint32_t(colour.g) << 8) | colour.b;
    const std::uint32_t values[] = {pixel, 1};
    xcb_create_window(impl_->conn, XCB_COPY_FROM_PARENT, impl_->window, screen->root, std::int16_t(x), std::int16_t(y),
                      std::uint16_t(width), std::uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(impl_->conn, impl_->window);
    xcb_flush(impl_->conn);
}

ColourWindow::~ColourWindow() {
    if (impl_->window) {
        xcb_destroy_window(impl_->conn, impl_->window);
        xcb_flush(impl_->conn);
    }
    xcb_disconnect(impl_->conn);
    delete impl_;
}

bool ColourWindow::wait_shown(std::chrono::milliseconds timeout) const {
    if (!impl_->window) return false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        auto cookie = xcb_get_image(impl_->conn, XCB_IMAGE_FORMAT_Z_PIXMAP, impl_->root, std::int16_t(impl_->cx),
                                    std::int16_t(impl_->cy), 1, 1, ~0u);
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(impl_->conn, cookie, nullptr), &std::free);
        if (reply && xcb_get_image_data_length(reply.get()) >= 4) {
            const std::uint8_t* p = xcb_get_image_data(reply.get());
            if (Rgb{p[2], p[1], p[0]} == impl_->colour) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

Rgb DecodedImage::at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> jpeg) {
    tjhandle h = tjInitDecompress();
    int w = 0, hgt = 0, sub = 0, cs = 0;
    DecodedImage out;
    bool ok = tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &hgt, &sub, &cs) == 0;
    if (ok) {
        out.width = std::uint32_t(w);
        out.height = std::uint32_t(hgt);
        out.rgb.resize(std::size_t(w) * hgt * 3);
        ok = tjDecompress2(h, jpeg.data(), jpeg.size(), out.rgb.data(), w, w * 3, hgt, TJPF_RGB, 0) == 0;
    }
    tjDestroy(h);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text) {
    std::vector<std::uint8_t> bin(text.size() / 4 * 3 + 3);
    std::size_t len = 0;
    const char* end = nullptr;
    if (sodium_base642bin(bin.data(), bin.size(), text.data(), text.size(), nullptr, &len, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bin.resize(len);
    return bin;
}

std::optional<DecodedImage> decode_data_url(const std::string& url) {
    static const std::string prefix = "data:image/jpeg;base64,";
    if (url.rfind(prefix, 0) != 0) return std::nullopt;
    auto bin = decode_base64(url.substr(prefix.size()));
    if (!bin) return std::nullopt;
    return decode_jpeg(*bin);
}

ScriptedScreens::ScriptedScreens(kestrel::Result<std::vector<capture::Monitor>> list, Grab grab)
    : list_([list = std::move(list)] { return list; }), grab_(std::move(grab)) {}

ScriptedScreens::ScriptedScreens(List list, Grab grab) : list_(std::move(list)), grab_(std::move(grab)) {}

kestrel::Result<std::vector<capture::Monitor>> ScriptedScreens::monitors() {
    ++listings_;
    return list_();
}

kestrel::Result<capture::RgbaImage> ScriptedScreens::capture(const capture::Monitor& m) {
    static std::mutex mutex;
    {
        std::lock_guard lock(mutex);
        captured.push_back(m.name);
    }
    ++grabs_;
    return grab_(m);
}

capture::Monitor monitor(std::string name, std::uint32_t width, std::uint32_t height, std::int32_t x, std::int32_t y,
                         float scale) {
    capture::Monitor m;
    m.name = std::move(name);
    m.width = width;
    m.height = height;
    m.x = x;
    m.y = y;
    m.scale_factor = scale;
    return m;
}

capture::RgbaImage solid(std::uint32_t width, std::uint32_t height, Rgb c) {
    return capture::RgbaImage::filled(width, height,
                                      0xff000000u | (std::uint32_t(c.b) << 16) | (std::uint32_t(c.g) << 8) | c.r);
}

}  // namespace talvoro::testing
