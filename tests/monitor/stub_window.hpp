#pragma once
// A window that answers every query and request without doing anything: commands that take the calling
// window get one.

#include <kestrel/window.hpp>

#include <string>

namespace talvoro::testing {

struct StubWindow : kestrel::Window {
    explicit StubWindow(std::string label = "main") : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }
    kestrel::Task<kestrel::Result<bool>> is_fullscreen() override { co_return false; }
    kestrel::Task<kestrel::Result<bool>> is_focused() override { co_return false; }
    kestrel::Task<kestrel::Result<bool>> is_visible() override { co_return true; }
    kestrel::Task<kestrel::Result<kestrel::PhysicalPosition>> outer_position() override {
        co_return kestrel::PhysicalPosition{};
    }
    kestrel::Task<kestrel::Result<kestrel::PhysicalSize>> outer_size() override { co_return kestrel::PhysicalSize{}; }
    kestrel::Task<kestrel::Result<double>> scale_factor() override { co_return 1.0; }
    kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> current_monitor() override {
        co_return std::optional<kestrel::Monitor>{};
    }
    kestrel::Result<void> set_position(kestrel::PhysicalPosition) override { return {}; }
    kestrel::Result<void> set_size(kestrel::PhysicalSize) override { return {}; }
    kestrel::Result<void> set_fullscreen(bool) override { return {}; }
    kestrel::Result<void> set_decorations(bool) override { return {}; }
    kestrel::Result<void> set_always_on_top(bool) override { return {}; }
    kestrel::Result<void> set_minimizable(bool) override { return {}; }
    kestrel::Result<void> set_closable(bool) override { return {}; }
    kestrel::Result<void> show() override { return {}; }
    kestrel::Result<void> set_focus() override { return {}; }

    std::string label_;
};

}  // namespace talvoro::testing
