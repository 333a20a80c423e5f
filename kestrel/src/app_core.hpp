#pragma once
// The application behind every AppHandle: windows, events, the command router and the web context.

#include "access.hpp"

#include <kestrel/app.hpp>

#include <spdlog/logger.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _GMainLoop GMainLoop;

namespace kestrel::detail {

class WebviewWindow;

struct SchemeEntry {
    std::string scheme;
    SchemeHandler handler;
    SchemeOptions options;
};

// What the builder hands over.
struct AppConfig {
    Context context;
    RunOptions options;
    std::vector<Plugin> plugins;
    CommandHandler command_handler;
    SetupFn setup;
    std::vector<SchemeEntry> schemes;
};

// The app's own scheme; pages are served as kestrel://localhost/<path>.
inline constexpr const char* app_scheme = "kestrel";
// Where the web-side module is served on the app's own scheme.
inline constexpr const char* api_module_path = "__kestrel/api.js";

class AppCoreImpl final : public AppCore, public std::enable_shared_from_this<AppCoreImpl> {
public:
    explicit AppCoreImpl(AppConfig config);
    ~AppCoreImpl() override;

    // AppCore
    const AppInfo& info() const override { return config_.context.info; }
    StateRegistry& states() override { return states_; }
    Result<void> emit_json(const std::string& event, std::string payload_json) override;
    Result<void> emit_json_to(const std::string& label, const std::string& event, std::string payload_json) override;
    std::uint64_t listen(const std::string& event, EventListener listener) override;
    void unlisten(std::uint64_t id) override;
    WindowPtr get_window(const std::string& label) override;
    Task<Result<std::vector<Monitor>>> available_monitors() override;
    Task<Result<std::optional<Monitor>>> primary_monitor() override;
    Task<Result<WindowPtr>> create_window(WindowOptions options) override;
    std::filesystem::path resource_dir() const override;
    std::filesystem::path local_data_dir() const override;
    void exit(int status) override;
    Result<void> send_channel(const std::string& label, std::uint64_t channel_id, std::string message_json) override;

    // GUI thread. Web context, schemes and the configured windows.
    Result<void> start();
    // GUI thread. Set-up step, then the main loop; returns the exit status.
    int run();

    // GUI thread. A call from the page shown in `window`.
    void route(Invocation invocation);
    void receive(Invocation invocation);

    // GUI thread.
    WebKitWebContext* web_context() const { return web_context_; }
    const AccessPolicy& access() const { return access_; }
    const RunOptions& options() const { return config_.options; }
    const std::string& content_security_policy() const { return config_.context.content_security_policy; }
    const std::string& bridge_token() const { return bridge_token_; }
    const std::string& document_start_script() const { return config_.context.document_start_script; }
    // Whether a webview may navigate to `url`: the app's own origin and the development address, or anywhere
    // in a testing build under --automation.
    bool navigation_allowed(const std::string& url) const;
    std::string resolve_url(const std::string& url) const;
    Result<std::shared_ptr<WebviewWindow>> build_window(const WindowOptions& options);
    void window_destroyed(const std::string& label);
    std::shared_ptr<WebviewWindow> find_window(const std::string& label);
    std::vector<std::shared_ptr<WebviewWindow>> all_windows();

    const std::shared_ptr<spdlog::logger>& log() const { return log_; }

private:
    void deliver_to_pages(const std::string& label, const std::string& event, const std::string& payload);
    void notify_native(const std::string& event, const std::string& payload);
    void register_schemes();
    void setup_automation();

    AppConfig config_;
    StateRegistry states_;
    AccessPolicy access_;
    std::string bridge_token_;
    std::shared_ptr<spdlog::logger> log_;

    std::mutex windows_mutex_;
    std::map<std::string, std::shared_ptr<WebviewWindow>> windows_;

    std::mutex listeners_mutex_;
    std::map<std::uint64_t, std::pair<std::string, std::shared_ptr<EventListener>>> native_listeners_;
    std::atomic<std::uint64_t> next_listener_{1};

    // GUI thread only.
    WebKitWebContext* web_context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    bool setup_done_ = false;
    bool running_ = false;
    std::vector<Invocation> queued_;
    std::map<std::string, const Plugin*> plugins_by_key_;
    std::atomic<int> exit_status_{0};
    std::atomic<bool> exit_requested_{false};
};

}  // namespace kestrel::detail
