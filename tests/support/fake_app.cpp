#include "fake_app.hpp"

#include "lib/dispatcher.hpp"

#include <future>

namespace talvoro::testing {

FakeApp::FakeApp() {
    kestrel::Monitor m;
    m.name = "FAKE0";
    m.size = {1920, 1080};
    monitors_.push_back(m);
    primary_ = 0;
}

kestrel::Result<void> FakeApp::emit_json(const std::string& event, std::string payload_json) {
    return emit_json_to("", event, std::move(payload_json));
}

kestrel::Result<void> FakeApp::emit_json_to(const std::string& label, const std::string& event,
                                            std::string payload_json) {
    if (!kestrel::is_valid_event_name(event)) return kestrel::make_error("invalid event name: " + event);
    if (fail_emits_) return kestrel::make_error("delivery failed");
    {
        std::lock_guard lock(mutex_);
        events_.push_back({label, event, std::move(payload_json)});
    }
    cv_.notify_all();
    return kestrel::success();
}

std::uint64_t FakeApp::listen(const std::string&, kestrel::EventListener) { return 0; }
void FakeApp::unlisten(std::uint64_t) {}

kestrel::WindowPtr FakeApp::get_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

kestrel::Task<kestrel::Result<std::vector<kestrel::Monitor>>> FakeApp::available_monitors() {
    std::lock_guard lock(mutex_);
    co_return monitors_;
}

kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> FakeApp::primary_monitor() {
    std::lock_guard lock(mutex_);
    std::optional<kestrel::Monitor> m;
    if (primary_ && *primary_ < monitors_.size()) m = monitors_[*primary_];
    co_return m;
}

kestrel::Task<kestrel::Result<kestrel::WindowPtr>> FakeApp::create_window(kestrel::WindowOptions options) {
    std::lock_guard lock(mutex_);
    created_windows.push_back(options);
    co_return kestrel::make_error("window creation is not scripted in this fake");
}

void FakeApp::add_window(kestrel::WindowPtr window) {
    std::lock_guard lock(mutex_);
    windows_[window->label()] = std::move(window);
}

void FakeApp::remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
}

void FakeApp::set_monitors(std::vector<kestrel::Monitor> monitors, std::optional<std::size_t> primary) {
    std::lock_guard lock(mutex_);
    monitors_ = std::move(monitors);
    primary_ = primary;
}

std::vector<EmittedEvent> FakeApp::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::vector<EmittedEvent> FakeApp::events_named(const std::string& name) const {
    std::lock_guard lock(mutex_);
    std::vector<EmittedEvent> out;
    for (auto& e : events_)
        if (e.name == name) out.push_back(e);
    return out;
}

bool FakeApp::wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        std::size_t n = 0;
        for (auto& e : events_)
            if (e.name == name) ++n;
        return n >= count;
    });
}

void FakeApp::clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
}

void FakeApp::exit(int status) {
    std::lock_guard lock(mutex_);
    exit_requests_.push_back(status);
}

kestrel::Result<void> FakeApp::send_channel(const std::string& label, std::uint64_t channel_id,
                                            std::string message_json) {
    if (!nlohmann::json::accept(message_json)) return kestrel::make_error("channel message is not valid JSON");
    std::lock_guard lock(mutex_);
    channel_messages_.push_back({label, channel_id, std::move(message_json)});
    return kestrel::success();
}

std::vector<ChannelMessage> FakeApp::channel_messages() const {
    std::lock_guard lock(mutex_);
    return channel_messages_;
}

std::vector<int> FakeApp::exit_requests() const {
    std::lock_guard lock(mutex_);
    return exit_requests_;
}

std::pair<std::shared_ptr<FakeApp>, kestrel::AppHandle> make_fake_app() {
    auto fake = std::make_shared<FakeApp>();
    return {fake, kestrel::AppHandle(fake)};
}

std::optional<CallResult> call_command(const kestrel::AppHandle& app, const std::string& name,
                                       const std::string& payload_json, const std::string& window,
                                       std::chrono::milliseconds timeout) {
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    kestrel::Invocation inv;
    inv.command = name;
    inv.payload = nlohmann::json::parse(payload_json);
    inv.raw_json = payload_json;
    inv.app = app;
    inv.window_label = window;
    inv.page_url = "kestrel://localhost/index.html";
    inv.responder = kestrel::Responder(name, [promise](bool ok, std::string text) {
        promise->set_value(CallResult{ok, std::move(text)});
    });
    if (!dispatch(inv)) return std::nullopt;
    if (future.wait_for(timeout) != std::future_status::ready) return CallResult{false, "<no answer in time>"};
    return future.get();
}

}  // namespace talvoro::testing
