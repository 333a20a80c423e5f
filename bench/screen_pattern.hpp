#pragma once
// The benchmarks' screen content: a screen-filling pattern (flat panels, text-like detail, gradients, noise) in
// an override-redirect window, so the encoder sees the kind of content an interview screen has.

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace talvoro::bench {

// 0xXXRRGGBB words, like the server's own layout, so the pattern survives put/get unchanged.
inline std::vector<std::uint32_t> make_pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint32_t> px(std::size_t(w) * h);
    std::mt19937 rng(1234);
    auto rgb = [](int r, int g, int b) { return std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b); };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint32_t c;
            if (x < w / 5) {
                c = rgb(37, 37, 38);  // side bar
            } else if (y < 60) {
                c = rgb(int(60 + x * 60 / w), 70, int(90 + y));  // title gradient
            } else if (x > w * 3 / 4 && y > h / 2) {
                c = rgb(int(rng() & 255), int(rng() & 255), int(rng() & 255));  // a photo-like noisy area
            } else {
                c = rgb(30, 30, 30);  // editor background
            }
            px[std::size_t(y) * w + x] = c;
        }
    }
    // Text-like lines: short runs of light pixels on a 20-pixel line grid.
    for (std::uint32_t line = 80; line + 14 < h; line += 20) {
        std::uint32_t x = w / 5 + 40 + (rng() % 80);
        const std::uint32_t end = w / 5 + 40 + (rng() % (w / 2));
        while (x < end && x < w) {
            const std::uint32_t word = 20 + rng() % 60;
            for (std::uint32_t y = line; y < line + 12; ++y)
                for (std::uint32_t i = x; i < std::min(x + word, w); ++i)
                    if ((rng() & 3) != 0) px[std::size_t(y) * w + i] = rgb(200, 200, 160 + int(rng() & 63));
            x += word + 8;
        }
    }
    return px;
}

struct PatternWindow {
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;

    bool show(int x, int y, std::uint32_t w, std::uint32_t h) {
        conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn)) return false;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        if (screen->root_depth != 24) return false;
        window = xcb_generate_id(conn);
        const std::uint32_t values[] = {0, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(x), std::int16_t(y),
                          std::uint16_t(w), std::uint16_t(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, window);
        // Backing pixmap as the window's background, so the pattern stays whatever else happens.
        const xcb_pixmap_t pixmap = xcb_generate_id(conn);
        xcb_create_pixmap(conn, 24, pixmap, window, std::uint16_t(w), std::uint16_t(h));
        const xcb_gcontext_t gc = xcb_generate_id(conn);
        xcb_create_gc(conn, gc, pixmap, 0, nullptr);
        const auto pattern = make_pattern(w, h);
        const std::uint32_t rows_per_put = std::max<std::uint32_t>(1, 200000 / (w * 4));
        for (std::uint32_t y0 = 0; y0 < h; y0 += rows_per_put) {
            const std::uint32_t rows = std::min(rows_per_put, h - y0);
            xcb_put_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, std::uint16_t(w), std::uint16_t(rows), 0,
                          std::int16_t(y0), 0, 24, rows * w * 4,
                          reinterpret_cast<const std::uint8_t*>(pattern.data() + std::size_t(y0) * w));
        }
        xcb_change_window_attributes(conn, window, XCB_CW_BACK_PIXMAP, &pixmap);
        xcb_clear_area(conn, 0, window, 0, 0, 0, 0);
        xcb_free_gc(conn, gc);
        xcb_free_pixmap(conn, pixmap);
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // round trip: all done
        return true;
    }
    ~PatternWindow() {
        if (conn) xcb_disconnect(conn);
    }
};

}  // namespace talvoro::bench
