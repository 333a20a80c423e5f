#include "screen_source.hpp"

#include "x11_capture.hpp"

namespace talvoro::capture {

namespace {
class X11Screens final : public ScreenSource {
public:
    kestrel::Result<std::vector<Monitor>> monitors() override { return list_monitors(); }
    kestrel::Result<RgbaImage> capture(const Monitor& monitor) override { return capture_monitor(monitor); }
};
}  // namespace

ScreenSource& x11_screens() {
    static X11Screens screens;
    return screens;
}

}  // namespace talvoro::capture
