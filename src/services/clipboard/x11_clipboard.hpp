#pragma once
// The X11 CLIPBOARD selection through a connection of our own. Blocking calls with time-outs: run them on the
// blocking pool, never on the GUI thread. One object per use; closing it closes the connection.

#include <kestrel/result.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace talvoro::clipboard {

struct ReadLimits {
    // Text beyond this is not kept: a huge clipboard must not exhaust memory.
    std::size_t max_bytes = std::size_t(16) << 20;
    // How long the owner may take to answer the request, and to deliver each piece of a large transfer.
    std::chrono::milliseconds reply_timeout{1000};
    // Bound on a whole read, however the owner paces its pieces.
    std::chrono::milliseconds total_timeout{5000};
};

struct ClipboardText {
    std::string utf8;        // at most max_bytes, never cut inside a character
    bool truncated = false;  // the owner offered more than max_bytes
};

class X11Clipboard {
public:
    // Connects to the display named by DISPLAY. The error is the cause, e.g. "cannot open the X display ":9"".
    static kestrel::Result<std::unique_ptr<X11Clipboard>> open();
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    // The clipboard's text as UTF-8 (asked as UTF8_STRING, else as Latin-1 STRING), or none when there is no
    // owner, the owner offers no text, the owner does not answer in time, or the bytes are not valid UTF-8.
    std::optional<ClipboardText> read_text(const ReadLimits& limits = {});

    // Drops the clipboard's owner, so it holds nothing.
    kestrel::Result<void> clear();

    struct Impl;

private:
    explicit X11Clipboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace talvoro::clipboard
