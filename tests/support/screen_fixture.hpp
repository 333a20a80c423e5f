#pragma once
// Test helpers for the screen-capture code: known colours drawn on the private desktop, JPEG and data-URL
// decoding, and a scripted screen source for the paths a real X server cannot produce on demand.

#include "services/capture/screen_source.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace talvoro::testing {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};
// Within `tolerance` on every channel (JPEG moves flat colours a little).
bool near(Rgb a, Rgb b, int tolerance = 12);
std::string to_string(Rgb c);

// An undecorated window filled with one colour, at a rectangle in device pixels, on a connection of its own.
// Kept above other windows by override-redirect; gone when the object is destroyed.
class ColourWindow {
public:
    ColourWindow(int x, int y, unsigned width, unsigned height, Rgb colour);
    ~ColourWindow();
    ColourWindow(const ColourWindow&) = delete;
    ColourWindow& operator=(const ColourWindow&) = delete;

    // Waits (bounded) until the root window shows the colour at the rectangle's centre.
    bool wait_shown(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

private:
    struct Impl;
    Impl* impl_;
};

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;
    Rgb at(std::uint32_t x, std::uint32_t y) const;
};
std::optional<DecodedImage> decode_jpeg(std::span<const std::uint8_t> jpeg);
// Decodes "data:image/jpeg;base64,..." (nullopt when the prefix or the Base64 is wrong).
std::optional<DecodedImage> decode_data_url(const std::string& url);
std::optional<std::vector<std::uint8_t>> decode_base64(const std::string& text);

// A screen source whose list and captures are given by the test.
class ScriptedScreens : public capture::ScreenSource {
public:
    using Grab = std::function<kestrel::Result<capture::RgbaImage>(const capture::Monitor&)>;
    // A list that changes from call to call (a monitor added, a listing that fails now and then).
    using List = std::function<kestrel::Result<std::vector<capture::Monitor>>()>;
    ScriptedScreens(kestrel::Result<std::vector<capture::Monitor>> list, Grab grab);
    ScriptedScreens(List list, Grab grab);

    kestrel::Result<std::vector<capture::Monitor>> monitors() override;
    kestrel::Result<capture::RgbaImage> capture(const capture::Monitor& monitor) override;

    std::vector<std::string> captured;  // names of the monitors asked for, in order
    // Captures and listings so far; safe to read while a loop on other threads uses the source.
    std::size_t grabs() const { return grabs_.load(); }
    std::size_t listings() const { return listings_.load(); }

private:
    List list_;
    Grab grab_;
    std::atomic<std::size_t> grabs_{0};
    std::atomic<std::size_t> listings_{0};
};

capture::Monitor monitor(std::string name, std::uint32_t width, std::uint32_t height, std::int32_t x = 0,
                         std::int32_t y = 0, float scale = 1.0f);
// An opaque image of one colour.
capture::RgbaImage solid(std::uint32_t width, std::uint32_t height, Rgb colour);

}  // namespace talvoro::testing
