#pragma once
// A fake application for tests: records emitted events, holds managed state, and serves scripted windows
// and monitors. Commands run against it exactly as against the real framework.

#include <kestrel/app_handle.hpp>
#include <kestrel/ipc.hpp>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace talvoro::testing {

struct EmittedEvent {
    std::string target;  // empty: all listeners
    std::string name;
    std::string payload_json;
    nlohmann::json payload() const { return nlohmann::json::parse(payload_json); }
};

// One message sent to a page-side channel.
struct ChannelMessage {
    std::string window;
    std::uint64_t channel = 0;
    std::string json;
    nlohmann::json value() const { return nlohmann::json::parse(json); }
};

class FakeApp : public kestrel::AppCore {
public:
    FakeApp();

    const kestrel::AppInfo& info() const override { return info_; }
    kestrel::StateRegistry& states() override { return states_; }
    kestrel::Result<void> emit_json(const std::string& event, std::string payload_json) override;
    kestrel::Result<void> emit_json_to(const std::string& label, const std::string& event,
                                       std::string payload_json) override;
    std::uint64_t listen(const std::string& event, kestrel::EventListener listener) override;
    void unlisten(std::uint64_t id) override;
    kestrel::WindowPtr get_window(const std::string& label) override;
    kestrel::Task<kestrel::Result<std::vector<kestrel::Monitor>>> available_monitors() override;
    kestrel::Task<kestrel::Result<std::optional<kestrel::Monitor>>> primary_monitor() override;
    kestrel::Task<kestrel::Result<kestrel::WindowPtr>> create_window(kestrel::WindowOptions options) override;
    std::filesystem::path resource_dir() const override { return resource_dir_; }
    std::filesystem::path local_data_dir() const override { return local_data_dir_; }
    void exit(int status) override;
    kestrel::Result<void> send_channel(const std::string& label, std::uint64_t channel_id,
                                       std::string message_json) override;

    // Scripting.
    void add_window(kestrel::WindowPtr window);
    void remove_window(const std::string& label);
    void set_monitors(std::vector<kestrel::Monitor> monitors, std::optional<std::size_t> primary = 0);
    void fail_emits(bool fail) { fail_emits_ = fail; }

    std::vector<EmittedEvent> events() const;
    std::vector<EmittedEvent> events_named(const std::string& name) const;
    // Waits up to `timeout` for at least `count` events named `name`.
    bool wait_for_events(const std::string& name, std::size_t count, std::chrono::milliseconds timeout) const;
    void clear_events();

    std::vector<ChannelMessage> channel_messages() const;
    // The statuses exit() was called with, in order.
    std::vector<int> exit_requests() const;

    kestrel::AppInfo info_{"Talvoro Proctor", "1.0.0", "com.talvoro.proctor.desk"};
    std::filesystem::path resource_dir_ = "/nonexistent-resources";
    std::filesystem::path local_data_dir_ = "/nonexistent-data";
    std::vector<kestrel::WindowOptions> created_windows;

private:
    kestrel::StateRegistry states_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<EmittedEvent> events_;
    std::vector<ChannelMessage> channel_messages_;
    std::vector<int> exit_requests_;
    std::map<std::string, kestrel::WindowPtr> windows_;
    std::vector<kestrel::Monitor> monitors_;
    std::optional<std::size_t> primary_;
    bool fail_emits_ = false;
};

// Creates a FakeApp and its handle.
std::pair<std::shared_ptr<FakeApp>, kestrel::AppHandle> make_fake_app();

// The outcome of one command call.
struct CallResult {
    bool ok = false;
    std::string text;  // JSON text when ok, the error string otherwise
    nlohmann::json value() const { return nlohmann::json::parse(text); }
    nlohmann::ordered_json ordered() const { return nlohmann::ordered_json::parse(text); }
};

// Calls a command through the real dispatcher, as the page would, and waits for its answer.
// `payload_json` is the argument object's JSON text. Returns nullopt when the name is not found.
std::optional<CallResult> call_command(const kestrel::AppHandle& app, const std::string& name,
                                       const std::string& payload_json = "{}", const std::string& window = "main",
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace talvoro::testing
