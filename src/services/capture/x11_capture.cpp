#include "x11_capture.hpp"

#include <fmt/format.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace talvoro::capture {

using kestrel::make_error;
using kestrel::Result;

namespace {

std::string connection_error_text(int code) {
    switch (code) {
        case XCB_CONN_ERROR: return "connection to the X server failed or was lost";
        case XCB_CONN_CLOSED_EXT_NOTSUPPORTED: return "an X extension is not supported";
        case XCB_CONN_CLOSED_MEM_INSUFFICIENT: return "out of memory";
        case XCB_CONN_CLOSED_REQ_LEN_EXCEED: return "request longer than the X server accepts";
        case XCB_CONN_CLOSED_PARSE_ERR: return "the display name could not be parsed";
        case XCB_CONN_CLOSED_INVALID_SCREEN: return "the display has no such screen";
        case XCB_CONN_CLOSED_FDPASSING_FAILED: return "file descriptor passing failed";
        default: return fmt::format("connection error {}", code);
    }
}

std::string x_error_text(const xcb_generic_error_t* e) {
    const char* name = nullptr;
    switch (e->error_code) {
        case 2: name = "BadValue"; break;
        case 3: name = "BadWindow"; break;
        case 8: name = "BadMatch"; break;
        case 9: name = "BadDrawable"; break;
        case 10: name = "BadAccess"; break;
        case 11: name = "BadAlloc"; break;
        case 16: name = "BadLength"; break;
        case 17: name = "BadImplementation"; break;
        default: break;
    }
    if (name) return fmt::format("X error {} ({})", e->error_code, name);
    return fmt::format("X error {}", e->error_code);
}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeDeleter>;

// How the server lays out a ZPixmap of the root window's depth, and where its colour channels sit.
struct PixelLayout {
    std::uint8_t bits_per_pixel = 0;
    std::uint8_t scanline_pad = 0;
    bool lsb_first = true;
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0;

    std::size_t stride(std::uint32_t width) const {
        const std::size_t bits = std::size_t(width) * bits_per_pixel;
        const std::size_t pad = scanline_pad ? scanline_pad : 8;
        return (bits + pad - 1) / pad * pad / 8;
    }
};

// Channel extraction for any mask: shift down to the mask's lowest bit, then widen to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(std::uint32_t m) : mask(m) {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    std::uint8_t operator()(std::uint32_t px) const {
        if (!bits) return 0;
        std::uint32_t v = (px & mask) >> shift;
        if (bits >= 8) return std::uint8_t(v >> (bits - 8));
        const std::uint32_t max = (1u << bits) - 1;
        return std::uint8_t((v * 255 + max / 2) / max);
    }
};

void convert_to_rgba(const std::uint8_t* src, const PixelLayout& layout, std::uint32_t width, std::uint32_t height,
                     std::uint8_t* dst) {
    const std::size_t stride = layout.stride(width);
    const bool host_le = std::endian::native == std::endian::little;
    if (layout.bits_per_pixel == 32 && layout.lsb_first == host_le && layout.red_mask == 0xff0000 &&
        layout.green_mask == 0xff00 && layout.blue_mask == 0xff && host_le) {
        // The common case: 0xXXRRGGBB words; swap red and blue, force alpha. Eight pixels at a time in vector
        // registers (SSE2 or wider), the tail one by one.
        typedef std::uint32_t v8u __attribute__((vector_size(32)));
        const std::size_t row_bytes = std::size_t(width) * 4;
        for (std::uint32_t y = 0; y < height; ++y) {
            const std::uint8_t* row = src + y * stride;
            std::uint8_t* out = dst + std::size_t(y) * row_bytes;
            std::size_t i = 0;
            for (; i + 32 <= row_bytes; i += 32) {
                v8u p;
                std::memcpy(&p, row + i, 32);
                const v8u q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
                std::memcpy(out + i, &q, 32);
            }
            for (; i < row_bytes; i += 4) {
                std::uint32_t p;
                std::memcpy(&p, row + i, 4);
                const std::uint32_t q = ((p >> 16) & 0xffu) | (p & 0xff00u) | ((p & 0xffu) << 16) | 0xff000000u;
                std::memcpy(out + i, &q, 4);
            }
        }
        return;
    }
    const Channel r(layout.red_mask), g(layout.green_mask), b(layout.blue_mask);
    const unsigned bytes = layout.bits_per_pixel / 8;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = src + y * stride;
        std::uint8_t* out = dst + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + std::size_t(x) * bytes;
            std::uint32_t px = 0;
            for (unsigned i = 0; i < bytes; ++i) {
                const unsigned shift = layout.lsb_first ? 8 * i : 8 * (bytes - 1 - i);
                px |= std::uint32_t(p[i]) << shift;
            }
            out[x * 4 + 0] = r(px);
            out[x * 4 + 1] = g(px);
            out[x * 4 + 2] = b(px);
            out[x * 4 + 3] = 255;
        }
    }
}

}  // namespace

struct X11Capture::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_screen_t* screen = nullptr;
    xcb_window_t resource_root = 0;  // the resource database lives on the first screen's root
    PixelLayout layout;
    bool randr = false;

    bool shm_allowed = true;
    bool shm_ok = false;
    xcb_shm_seg_t shm_seg = 0;
    void* shm_addr = nullptr;
    std::size_t shm_size = 0;

    ~Impl() {
        release_shm();
        if (conn) xcb_disconnect(conn);
    }

    void release_shm() {
        if (shm_seg && conn) xcb_shm_detach(conn, shm_seg);
        if (shm_seg && conn) xcb_flush(conn);
        if (shm_addr) shmdt(shm_addr);
        shm_seg = 0;
        shm_addr = nullptr;
        shm_size = 0;
    }

    // A segment of at least `size` bytes attached on both sides; false when the server cannot share memory
    // with us (a remote display, another IPC namespace), after which captures use GetImage.
    bool ensure_shm(std::size_t size) {
        if (!shm_ok) return false;
        // Band offsets into the segment are 32-bit in the protocol.
        if (size > std::numeric_limits<std::uint32_t>::max()) return false;
        if (shm_addr && shm_size >= size) return true;
        release_shm();
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) {
            shm_ok = false;
            return false;
        }
        void* addr = shmat(id, nullptr, 0);
        if (addr == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            shm_ok = false;
            return false;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(conn);
        xcb_generic_error_t* err = xcb_request_check(conn, xcb_shm_attach_checked(conn, seg, id, 0));
        // Marked for removal now: the segment goes away once both sides have detached, even if we crash.
        shmctl(id, IPC_RMID, nullptr);
        if (err) {
            std::free(err);
            shmdt(addr);
            shm_ok = false;
            return false;
        }
        shm_seg = seg;
        shm_addr = addr;
        shm_size = size;
        return true;
    }

    // The rectangle is asked for in horizontal bands, all requests sent at once, each band into its own part
    // of the segment: we convert one band while the server copies the next.
    Result<void> grab_shm(const DeviceRect& r, RgbaImage& out) {
        const std::uint32_t bands = r.height >= 256 ? 4 : 1;
        const std::uint32_t band_rows = (r.height + bands - 1) / bands;
        const std::size_t stride = layout.stride(r.width);
        xcb_shm_get_image_cookie_t cookies[4];
        for (std::uint32_t b = 0; b < bands; ++b) {
            const std::uint32_t y0 = b * band_rows;
            const std::uint32_t rows = std::min(band_rows, r.height - y0);
            cookies[b] = xcb_shm_get_image(conn, screen->root, std::int16_t(r.x), std::int16_t(r.y + std::int32_t(y0)),
                                           std::uint16_t(r.width), std::uint16_t(rows), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                           shm_seg, std::uint32_t(y0 * stride));
        }
        xcb_flush(conn);
        std::string failure;
        for (std::uint32_t b = 0; b < bands; ++b) {
            xcb_generic_error_t* err = nullptr;
            XcbReply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(conn, cookies[b], &err));
            if (!reply) {
                // Collect every reply all the same, so none is left queued on the connection.
                if (failure.empty())
                    failure = err ? x_error_text(err) : connection_error_text(xcb_connection_has_error(conn));
                std::free(err);
                continue;
            }
            if (!failure.empty()) continue;
            const std::uint32_t y0 = b * band_rows;
            const std::uint32_t rows = std::min(band_rows, r.height - y0);
            convert_to_rgba(static_cast<const std::uint8_t*>(shm_addr) + y0 * stride, layout, r.width, rows,
                            out.pixels.data() + std::size_t(y0) * r.width * 4);
        }
        if (!failure.empty()) return make_error("GetImage (shared memory) failed: " + failure);
        return kestrel::success();
    }

    Result<void> grab_plain(const DeviceRect& r, RgbaImage& out) {
        xcb_generic_error_t* err = nullptr;
        XcbReply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, std::int16_t(r.x),
                                              std::int16_t(r.y), std::uint16_t(r.width), std::uint16_t(r.height), ~0u),
                                &err));
        if (!reply) {
            std::string text = err ? x_error_text(err) : connection_error_text(xcb_connection_has_error(conn));
            std::free(err);
            return make_error("GetImage failed: " + text);
        }
        const std::size_t need = layout.stride(r.width) * r.height;
        if (std::size_t(xcb_get_image_data_length(reply.get())) < need)
            return make_error("GetImage failed: the server sent fewer bytes than the image needs");
        convert_to_rgba(xcb_get_image_data(reply.get()), layout, r.width, r.height, out.pixels.data());
        return kestrel::success();
    }
};

X11Capture::X11Capture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Capture::~X11Capture() = default;

Result<std::unique_ptr<X11Capture>> X11Capture::open(const char* display, CaptureOptions options) {
    auto impl = std::make_unique<Impl>();
    int screen_num = 0;
    impl->conn = xcb_connect(display, &screen_num);
    if (int code = xcb_connection_has_error(impl->conn)) {
        const char* name = display ? display : std::getenv("DISPLAY");
        return make_error(
            fmt::format("Cannot open X display {}: {}", name && *name ? name : "(unset)", connection_error_text(code)));
    }
    const xcb_setup_t* setup = xcb_get_setup(impl->conn);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem) return make_error("The X server has no screens");
    impl->resource_root = it.data->root;
    for (int i = 0; i < screen_num && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return make_error(fmt::format("The X server has no screen {}", screen_num));
    impl->screen = it.data;

    PixelLayout& layout = impl->layout;
    layout.lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
        if (f.data->depth == impl->screen->root_depth) {
            layout.bits_per_pixel = f.data->bits_per_pixel;
            layout.scanline_pad = f.data->scanline_pad;
        }
    }
    for (auto d = xcb_screen_allowed_depths_iterator(impl->screen); d.rem; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id == impl->screen->root_visual) {
                layout.red_mask = v.data->red_mask;
                layout.green_mask = v.data->green_mask;
                layout.blue_mask = v.data->blue_mask;
            }
        }
    }
    if (layout.bits_per_pixel != 16 && layout.bits_per_pixel != 24 && layout.bits_per_pixel != 32)
        return make_error(fmt::format("Unsupported pixel format: {} bits per pixel", layout.bits_per_pixel));
    if (!layout.red_mask || !layout.green_mask || !layout.blue_mask)
        return make_error("Unsupported visual: the root window is not TrueColor");

    // RandR 1.5 gives monitors (what the desktop shows as screens), not just outputs.
    if (const auto* ext = xcb_get_extension_data(impl->conn, &xcb_randr_id); ext && ext->present) {
        XcbReply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(impl->conn, xcb_randr_query_version(impl->conn, 1, 5), nullptr));
        impl->randr = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }

    impl->shm_allowed = options.allow_shm;
    if (options.allow_shm) {
        if (const auto* ext = xcb_get_extension_data(impl->conn, &xcb_shm_id); ext && ext->present) {
            XcbReply<xcb_shm_query_version_reply_t> v(
                xcb_shm_query_version_reply(impl->conn, xcb_shm_query_version(impl->conn), nullptr));
            impl->shm_ok = static_cast<bool>(v);
        }
    }
    return std::unique_ptr<X11Capture>(new X11Capture(std::move(impl)));
}

Result<std::vector<Monitor>> X11Capture::monitors() {
    Impl& d = *impl_;
    if (!d.randr) return make_error("The X server has no RandR 1.5 extension");

    auto rm_cookie =
        xcb_get_property(d.conn, 0, d.resource_root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 16 * 1024 * 1024);
    auto mon_cookie = xcb_randr_get_monitors(d.conn, d.screen->root, 1);

    std::string resources;
    if (XcbReply<xcb_get_property_reply_t> rm(xcb_get_property_reply(d.conn, rm_cookie, nullptr)); rm) {
        resources.assign(static_cast<const char*>(xcb_get_property_value(rm.get())),
                         std::size_t(xcb_get_property_value_length(rm.get())));
    }
    const float scale = scale_from_resources(resources);

    xcb_generic_error_t* err = nullptr;
    XcbReply<xcb_randr_get_monitors_reply_t> reply(xcb_randr_get_monitors_reply(d.conn, mon_cookie, &err));
    if (!reply) {
        std::string text = err ? x_error_text(err) : connection_error_text(xcb_connection_has_error(d.conn));
        std::free(err);
        return make_error("RandR monitor query failed: " + text);
    }

    struct Raw {
        xcb_randr_monitor_info_t info;
        xcb_get_atom_name_cookie_t name_cookie;
    };
    std::vector<Raw> raw;
    for (auto m = xcb_randr_get_monitors_monitors_iterator(reply.get()); m.rem; xcb_randr_monitor_info_next(&m))
        raw.push_back(Raw{*m.data, xcb_get_atom_name(d.conn, m.data->name)});

    std::vector<Monitor> out;
    out.reserve(raw.size());
    for (auto& r : raw) {
        Monitor mon;
        if (XcbReply<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(d.conn, r.name_cookie, nullptr)); n)
            mon.name.assign(xcb_get_atom_name_name(n.get()), std::size_t(xcb_get_atom_name_name_length(n.get())));
        mon.scale_factor = scale;
        mon.x = to_logical(std::int32_t(r.info.x), scale);
        mon.y = to_logical(std::int32_t(r.info.y), scale);
        mon.width = to_logical(std::uint32_t(r.info.width), scale);
        mon.height = to_logical(std::uint32_t(r.info.height), scale);
        mon.is_primary = r.info.primary != 0;
        out.push_back(std::move(mon));
    }
    return out;
}

Result<void> X11Capture::capture_into(const Monitor& monitor, RgbaImage& out) {
    Impl& d = *impl_;
    const DeviceRect r = device_rect(monitor);
    if (r.width == 0 || r.height == 0) return make_error(fmt::format("Monitor {} has no area", monitor.name));
    // X coordinates are 16-bit; a rectangle beyond them cannot be asked for.
    if (r.width > 32767 || r.height > 32767 || r.x < -32768 || r.x > 32767 || r.y < -32768 || r.y > 32767)
        return make_error(fmt::format("Monitor {} lies outside the X coordinate range", monitor.name));
    if (const int code = xcb_connection_has_error(d.conn)) return make_error(connection_error_text(code));

    out.width = r.width;
    out.height = r.height;
    out.pixels.resize(std::size_t(r.width) * r.height * 4);
    if (d.ensure_shm(d.layout.stride(r.width) * r.height)) {
        auto shm = d.grab_shm(r, out);
        if (shm) return shm;
        // The server may refuse shared memory for this drawable; a plain GetImage still works.
    }
    return d.grab_plain(r, out);
}

Result<RgbaImage> X11Capture::capture(const Monitor& monitor) {
    RgbaImage img;
    auto r = capture_into(monitor, img);
    if (!r) return r.error();
    return img;
}

bool X11Capture::shm_active() const { return impl_->shm_ok; }

Result<std::vector<Monitor>> list_monitors() {
    auto x = X11Capture::open();
    if (!x) return x.error();
    return x.value()->monitors();
}

Result<RgbaImage> capture_monitor(const Monitor& monitor) {
    auto x = X11Capture::open();
    if (!x) return x.error();
    return x.value()->capture(monitor);
}

}  // namespace talvoro::capture
