#include "x11_clipboard.hpp"

#include "lib/text.hpp"
#include "services/x11/x11_errors.hpp"

#include <fmt/format.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace talvoro::clipboard {

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

// Property values are fetched in pieces of this many 32-bit units (1 MiB).
constexpr std::uint32_t piece_units = 256 * 1024;

std::string latin1_to_utf8(const std::string& in, std::size_t max_bytes, bool& truncated) {
    std::string out;
    out.reserve(std::min(in.size() * 2, max_bytes));
    for (unsigned char c : in) {
        std::size_t need = c < 0x80 ? 1 : 2;
        if (out.size() + need > max_bytes) {
            truncated = true;
            break;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else {
            out.push_back(char(0xc0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3f)));
        }
    }
    return out;
}

}  // namespace

struct X11Clipboard::Impl {
    xcb_connection_t* conn = nullptr;
    xcb_window_t window = 0;
    xcb_atom_t clipboard = 0, utf8_string = 0, incr = 0, property = 0;

    ~Impl() {
        if (conn) xcb_disconnect(conn);
    }

    struct Piece {
        xcb_atom_t type = XCB_NONE;
        std::uint8_t format = 0;
        std::size_t size = 0;  // bytes the property held, kept or not
    };

    enum class Outcome { refused, timed_out, failed, text };
    struct Transfer {
        Outcome outcome = Outcome::failed;
        xcb_atom_t type = XCB_NONE;
        std::string bytes;
        bool truncated = false;
    };

    // The next event that `match` accepts, or null at the deadline or when the connection fails. Other events
    // are dropped: this connection serves nothing else.
    XPtr<xcb_generic_event_t> wait_for(const std::function<bool(xcb_generic_event_t*)>& match,
                                       Clock::time_point deadline) {
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
                XPtr<xcb_generic_event_t> owned(ev);
                if (match(ev)) return owned;
            }
            if (xcb_connection_has_error(conn)) return nullptr;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return nullptr;
            pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
            poll(&fd, 1, int(std::min<long long>(left, 1000)));
        }
    }

    // Reads our property into `out` up to `cap` bytes in all, then deletes it. Past the cap only the size is
    // asked for, so an owner that offers more is still answered without the bytes crossing the wire.
    std::optional<Piece> take_property(std::string& out, std::size_t cap) {
        Piece piece;
        std::uint32_t offset = 0;
        for (;;) {
            std::uint32_t units = out.size() >= cap ? 0 : piece_units;
            auto cookie = xcb_get_property(conn, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset, units);
            XPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(conn, cookie, nullptr));
            if (!reply) return std::nullopt;
            piece.type = reply->type;
            piece.format = reply->format;
            auto len = std::size_t(xcb_get_property_value_length(reply.get()));
            piece.size = std::size_t(offset) * 4 + len + reply->bytes_after;
            std::size_t keep = std::min(len, cap > out.size() ? cap - out.size() : 0);
            out.append(static_cast<const char*>(xcb_get_property_value(reply.get())), keep);
            if (reply->bytes_after == 0 || units == 0 || out.size() >= cap) break;
            offset += std::uint32_t(len / 4);
        }
        xcb_delete_property(conn, window, property);
        xcb_flush(conn);
        return piece;
    }

    Transfer convert(xcb_atom_t target, const ReadLimits& limits, Clock::time_point end) {
        Transfer t;
        xcb_delete_property(conn, window, property);
        xcb_convert_selection(conn, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(conn);
        auto notify = wait_for(
            [&](xcb_generic_event_t* ev) {
                if ((ev->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
                auto* sn = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
                return sn->requestor == window && sn->selection == clipboard && sn->target == target;
            },
            std::min(end, Clock::now() + limits.reply_timeout));
        if (!notify) {
            t.outcome = xcb_connection_has_error(conn) ? Outcome::failed : Outcome::timed_out;
            return t;
        }
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE) {
            t.outcome = Outcome::refused;
            return t;
        }
        std::string first;
        auto piece = take_property(first, limits.max_bytes);
        if (!piece) return t;
        if (piece->type != incr) {
            if (piece->format != 8) return t;
            t.outcome = Outcome::text;
            t.type = piece->type;
            t.bytes = std::move(first);
            t.truncated = piece->size > limits.max_bytes;
            return t;
        }
        // A large text comes in pieces: each deletion of the property asks the owner for the next one, and
        // an empty piece ends the transfer. Deleting it above already asked for the first.
        for (;;) {
            auto next = wait_for(
                [&](xcb_generic_event_t* ev) {
                    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                    auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
                    return pn->window == window && pn->atom == property && pn->state == XCB_PROPERTY_NEW_VALUE;
                },
                std::min(end, Clock::now() + limits.reply_timeout));
            if (!next) {
                // Once the cap is reached the rest is only drained for the owner's sake.
                if (t.truncated) break;
                t.outcome = xcb_connection_has_error(conn) ? Outcome::failed : Outcome::timed_out;
                return t;
            }
            std::size_t before = t.bytes.size();
            auto p = take_property(t.bytes, limits.max_bytes);
            if (!p) return t;
            if (p->size == 0) break;
            if (p->format != 8) return t;
            t.type = p->type;
            if (before + p->size > limits.max_bytes) t.truncated = true;
        }
        t.outcome = Outcome::text;
        return t;
    }
};

X11Clipboard::X11Clipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
X11Clipboard::~X11Clipboard() = default;

kestrel::Result<std::unique_ptr<X11Clipboard>> X11Clipboard::open() {
    auto impl = std::make_unique<Impl>();
    int screen_number = 0;
    impl->conn = xcb_connect(nullptr, &screen_number);
    if (int err = xcb_connection_has_error(impl->conn)) return kestrel::make_error(x11::connection_error_text(err));
    xcb_connection_t* c = impl->conn;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;

    impl->window = xcb_generate_id(c);
    std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, impl->window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);

    const char* names[] = {"CLIPBOARD", "UTF8_STRING", "INCR", "TALVORO_CLIPBOARD"};
    xcb_intern_atom_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i) cookies[i] = xcb_intern_atom(c, 0, std::uint16_t(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[4] = {};
    for (int i = 0; i < 4; ++i) {
        XPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (!reply) return kestrel::make_error(fmt::format("cannot intern the X atom {}", names[i]));
        atoms[i] = reply->atom;
    }
    impl->clipboard = atoms[0];
    impl->utf8_string = atoms[1];
    impl->incr = atoms[2];
    impl->property = atoms[3];
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(impl)));
}

std::optional<ClipboardText> X11Clipboard::read_text(const ReadLimits& limits) {
    Impl& x = *impl_;
    auto owner_cookie = xcb_get_selection_owner(x.conn, x.clipboard);
    XPtr<xcb_get_selection_owner_reply_t> owner(xcb_get_selection_owner_reply(x.conn, owner_cookie, nullptr));
    if (!owner || owner->owner == XCB_NONE) return std::nullopt;

    auto end = Clock::now() + limits.total_timeout;
    for (xcb_atom_t target : {x.utf8_string, xcb_atom_t(XCB_ATOM_STRING)}) {
        auto t = x.convert(target, limits, end);
        if (t.outcome == Impl::Outcome::refused) continue;
        if (t.outcome != Impl::Outcome::text) return std::nullopt;
        ClipboardText out;
        out.truncated = t.truncated;
        if (t.type == XCB_ATOM_STRING) {
            out.utf8 = latin1_to_utf8(t.bytes, limits.max_bytes, out.truncated);
            return out;
        }
        if (t.type != x.utf8_string) return std::nullopt;
        const std::size_t valid = text::valid_utf8_prefix(t.bytes);
        if (valid != t.bytes.size()) {
            // A cut at the cap may split the last character; anything else is not text.
            if (!out.truncated || t.bytes.size() - valid > 3) return std::nullopt;
            t.bytes.resize(valid);
        }
        out.utf8 = std::move(t.bytes);
        return out;
    }
    return std::nullopt;
}

kestrel::Result<void> X11Clipboard::clear() {
    Impl& x = *impl_;
    auto cookie = xcb_set_selection_owner_checked(x.conn, XCB_NONE, x.clipboard, XCB_CURRENT_TIME);
    if (XPtr<xcb_generic_error_t> err{xcb_request_check(x.conn, cookie)}) {
        return kestrel::make_error(x11::protocol_error_text(err->error_code));
    }
    if (xcb_connection_has_error(x.conn)) return kestrel::make_error("the X connection is closed");
    return {};
}

}  // namespace talvoro::clipboard
