#include "app_core.hpp"

#include "bridge_source.hpp"
#include "event_plugin.hpp"
#include "glib_util.hpp"
#include "scheme_gtk.hpp"
#include "webview_window.hpp"

#include <kestrel/bridge.hpp>
#include <kestrel/log.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cstdlib>
#include <random>

namespace kestrel::detail {

namespace {

std::string random_token() {
    std::random_device rd;
    std::string out;
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) out.push_back(hex[rd() & 15]);
    return out;
}

std::set<std::string> scheme_names(const std::vector<SchemeEntry>& schemes) {
    std::set<std::string> out;
    for (const auto& s : schemes) out.insert(s.scheme);
    return out;
}

const char* dispatch_body = "const b = window[Symbol.for('kestrel.bridge')]; if (b) b.dispatch(event, payload);";

}  // namespace

AppCoreImpl::AppCoreImpl(AppConfig config)
    : config_(std::move(config)),
      access_(app_scheme, scheme_names(config_.schemes), config_.context.dev_url, config_.context.capabilities),
      bridge_token_(random_token()),
      log_(logger("kestrel")) {
    // The event plugin ships with the framework and always comes first; an app plugin of the same key is ignored.
    std::vector<Plugin> plugins;
    plugins.push_back(make_event_plugin(*this));
    for (auto& p : config_.plugins) {
        if (p.key == "event") {
            log_->warn("plugin key `event` is the framework's own; the app's plugin of that key is ignored");
            continue;
        }
        plugins.push_back(std::move(p));
    }
    config_.plugins = std::move(plugins);
    for (const auto& p : config_.plugins) {
        if (!plugins_by_key_.emplace(p.key, &p).second) log_->warn("plugin `{}` registered twice; first kept", p.key);
    }
}

AppCoreImpl::~AppCoreImpl() {
    if (loop_) g_main_loop_unref(loop_);
}

// ---- set-up and main loop -----------------------------------------------------------------------------------

std::string AppCoreImpl::resolve_url(const std::string& url) const {
    if (url.find("://") != std::string::npos || url.rfind("about:", 0) == 0 || url.rfind("data:", 0) == 0) return url;
    std::string path = url;
    while (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (!config_.context.dev_url.empty()) {
        std::string base = config_.context.dev_url;
        if (base.back() != '/') base.push_back('/');
        return base + path;
    }
    return app_url(path);
}

Result<void> AppCoreImpl::start() {
    auto data_root = local_data_dir() / "webview";
    std::string data_dir = (data_root / "data").string();
    std::string cache_dir = (data_root / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
    web_context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    if (!web_context_) return make_error("failed to create the web context");

    register_schemes();
    setup_automation();
    loop_ = g_main_loop_new(nullptr, FALSE);

    for (const auto& options : config_.context.windows) {
        auto w = build_window(options);
        if (!w) return w.error();
    }
    return success();
}

void AppCoreImpl::register_schemes() {
    auto weak = weak_from_this();
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_);

    // The app's own scheme: the embedded assets, with the content-security policy on HTML.
    SchemeEntry own{app_scheme, make_asset_handler(config_.context.assets, config_.context.content_security_policy),
                    SchemeOptions{true, true}};
    register_scheme(web_context_, security, std::move(own), weak);
    for (auto& entry : config_.schemes) {
        if (entry.scheme == app_scheme) {
            log_->warn("scheme `{}` is the framework's own; the app's handler is ignored", entry.scheme);
            continue;
        }
        register_scheme(web_context_, security, entry, weak);
    }
}

namespace {

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    auto* core = static_cast<AppCoreImpl*>(data);
    auto main = core->find_window("main");
    if (!main) {
        auto all = core->all_windows();
        if (!all.empty()) main = all.front();
    }
    if (!main || !main->webview()) {
        core->log()->error("automation asked for a webview but no window is open");
        return nullptr;
    }
    return main->webview();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* core = static_cast<AppCoreImpl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, core->info().product_name.c_str());
    guint64 v[3] = {0, 0, 0};
    std::sscanf(core->info().version.c_str(), "%lu.%lu.%lu", &v[0], &v[1], &v[2]);
    webkit_application_info_set_version(info, v[0], v[1], v[2]);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), core);
    core->log()->info("automation session {} started", webkit_automation_session_get_id(session));
}

}  // namespace

void AppCoreImpl::setup_automation() {
    if (!config_.options.automation) {
        // A driver that started us without the flag waits for a session that never comes; say why.
        if (const char* server = std::getenv("WEBKIT_INSPECTOR_SERVER"); server && *server) {
            log_->warn("automation refused: the program was started without --automation");
        }
        return;
    }
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    // The core outlives the web context's signals: both live until the process exits.
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
}

Result<std::shared_ptr<WebviewWindow>> AppCoreImpl::build_window(const WindowOptions& options) {
    {
        std::lock_guard lock(windows_mutex_);
        if (windows_.count(options.label))
            return make_error("a window labelled `" + options.label + "` already exists");
    }
    auto w = WebviewWindow::create(shared_from_this(), options, resolve_url(options.url));
    std::lock_guard lock(windows_mutex_);
    windows_[options.label] = w;
    return w;
}

int AppCoreImpl::run() {
    if (running_) {
        log_->error("run() called twice");
        return 1;
    }
    running_ = true;
    if (config_.setup) {
        Result<void> r = success();
        try {
            r = config_.setup(AppHandle(shared_from_this()));
        } catch (const std::exception& e) {
            r = make_error(e.what());
        }
        if (!r) {
            log_->error("set-up failed: {}", r.message());
            for (auto& w : all_windows()) w->destroy();
            Runtime::get().shutdown();
            return 1;
        }
    }
    setup_done_ = true;
    auto queued = std::move(queued_);
    queued_.clear();
    for (auto& inv : queued) route(std::move(inv));

    bool have_windows;
    {
        std::lock_guard lock(windows_mutex_);
        have_windows = !windows_.empty() || config_.context.windows.empty();
    }
    if (have_windows && !exit_requested_.load()) g_main_loop_run(loop_);
    running_ = false;

    for (auto& w : all_windows()) w->destroy();
    Runtime::get().shutdown();
    for (const auto& p : config_.plugins) {
        if (!p.on_exit) continue;
        try {
            p.on_exit();
        } catch (const std::exception& e) {
            log_->error("exit step of plugin `{}` threw: {}", p.key, e.what());
        }
    }
    return exit_status_.load();
}

void AppCoreImpl::exit(int status) {
    exit_status_.store(status);
    exit_requested_.store(true);
    auto self = shared_from_this();
    Runtime::post_gui([self] {
        if (self->loop_) g_main_loop_quit(self->loop_);
    });
}

void AppCoreImpl::window_destroyed(const std::string& label) {
    bool none_left;
    {
        std::lock_guard lock(windows_mutex_);
        windows_.erase(label);
        none_left = windows_.empty();
    }
    if (none_left && running_ && loop_) g_main_loop_quit(loop_);
}

std::shared_ptr<WebviewWindow> AppCoreImpl::find_window(const std::string& label) {
    std::lock_guard lock(windows_mutex_);
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<WebviewWindow>> AppCoreImpl::all_windows() {
    std::lock_guard lock(windows_mutex_);
    std::vector<std::shared_ptr<WebviewWindow>> out;
    for (auto& [_, w] : windows_) out.push_back(w);
    return out;
}

WindowPtr AppCoreImpl::get_window(const std::string& label) { return find_window(label); }

Task<Result<WindowPtr>> AppCoreImpl::create_window(WindowOptions options) {
    return run_on_gui([self = shared_from_this(), options = std::move(options)]() -> Result<WindowPtr> {
        auto w = self->build_window(options);
        if (!w) return w.error();
        return WindowPtr(w.value());
    });
}

Task<Result<std::vector<Monitor>>> AppCoreImpl::available_monitors() {
    return run_on_gui([]() -> Result<std::vector<Monitor>> {
        if (!gdk_display_get_default()) return make_error("no display");
        return list_monitors();
    });
}

Task<Result<std::optional<Monitor>>> AppCoreImpl::primary_monitor() {
    return run_on_gui([]() -> Result<std::optional<Monitor>> {
        if (!gdk_display_get_default()) return make_error("no display");
        return primary_monitor_now();
    });
}

std::filesystem::path AppCoreImpl::resource_dir() const {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path(ec);
    return exe.parent_path();
}

std::filesystem::path AppCoreImpl::local_data_dir() const {
    std::filesystem::path base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && *xdg == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : g_get_home_dir()) / ".local" / "share";
    }
    return base / config_.context.info.identifier;
}

bool AppCoreImpl::navigation_allowed(const std::string& url) const {
    if (access_.may_navigate(url)) return true;
    return config_.context.navigate_anywhere_under_automation && config_.options.automation;
}

// ---- calls from pages ---------------------------------------------------------------------------------------

void AppCoreImpl::receive(Invocation invocation) {
    if (!setup_done_) {
        queued_.push_back(std::move(invocation));
        return;
    }
    route(std::move(invocation));
}

void AppCoreImpl::route(Invocation inv) {
    if (auto refusal = access_.check(inv.command, inv.page_url, inv.window_label)) {
        inv.responder.reject(std::move(*refusal));
        return;
    }
    const std::string full_name = inv.command;
    try {
        bool known = false;
        if (full_name.rfind("plugin:", 0) == 0) {
            auto bar = full_name.find('|');
            if (bar != std::string::npos) {
                auto it = plugins_by_key_.find(full_name.substr(7, bar - 7));
                if (it != plugins_by_key_.end() && it->second->handle) {
                    inv.command = full_name.substr(bar + 1);
                    known = it->second->handle(inv);
                }
            }
        } else if (config_.command_handler) {
            known = config_.command_handler(inv);
        }
        if (!known) inv.responder.reject("Command " + full_name + " not found");
    } catch (const std::exception& e) {
        log_->error("handler of `{}` threw: {}", full_name, e.what());
        if (!inv.responder.answered()) inv.responder.reject(internal_error(e.what()));
    } catch (...) {
        log_->error("handler of `{}` threw an unknown exception", full_name);
        if (!inv.responder.answered()) inv.responder.reject(internal_error());
    }
}

// ---- events -------------------------------------------------------------------------------------------------

Result<void> AppCoreImpl::emit_json(const std::string& event, std::string payload_json) {
    if (!is_valid_event_name(event)) return make_error(invalid_event_name_message(event));
    if (!nlohmann::json::accept(payload_json)) return make_error("event payload is not valid JSON");
    notify_native(event, payload_json);
    auto self = shared_from_this();
    Runtime::post_gui([self, event, payload = std::move(payload_json)] { self->deliver_to_pages("", event, payload); });
    return success();
}

Result<void> AppCoreImpl::emit_json_to(const std::string& label, const std::string& event, std::string payload_json) {
    if (!is_valid_event_name(event)) return make_error(invalid_event_name_message(event));
    if (!nlohmann::json::accept(payload_json)) return make_error("event payload is not valid JSON");
    notify_native(event, payload_json);
    auto self = shared_from_this();
    Runtime::post_gui(
        [self, label, event, payload = std::move(payload_json)] { self->deliver_to_pages(label, event, payload); });
    return success();
}

void AppCoreImpl::deliver_to_pages(const std::string& label, const std::string& event, const std::string& payload) {
    for (auto& w : all_windows()) {
        if (!label.empty() && w->label() != label) continue;
        if (w->closed() || !w->page_listens(event)) continue;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
        g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
        w->call_bridge(dispatch_body, g_variant_builder_end(&args));
    }
}

std::uint64_t AppCoreImpl::listen(const std::string& event, EventListener listener) {
    auto id = next_listener_.fetch_add(1);
    std::lock_guard lock(listeners_mutex_);
    native_listeners_[id] = {event, std::make_shared<EventListener>(std::move(listener))};
    return id;
}

void AppCoreImpl::unlisten(std::uint64_t id) {
    std::lock_guard lock(listeners_mutex_);
    native_listeners_.erase(id);
}

void AppCoreImpl::notify_native(const std::string& event, const std::string& payload) {
    std::vector<std::shared_ptr<EventListener>> targets;
    {
        std::lock_guard lock(listeners_mutex_);
        for (auto& [_, entry] : native_listeners_) {
            if (entry.first == event) targets.push_back(entry.second);
        }
    }
    for (auto& l : targets) {
        try {
            (*l)(payload);
        } catch (const std::exception& e) {
            log_->error("listener of `{}` threw: {}", event, e.what());
        }
    }
}

Result<void> AppCoreImpl::send_channel(const std::string& label, std::uint64_t channel_id, std::string message_json) {
    if (!nlohmann::json::accept(message_json)) return make_error("channel message is not valid JSON");
    auto w = find_window(label);
    if (!w || w->closed()) return make_error("window is closed");
    Runtime::post_gui([w, channel_id, message = std::move(message_json)] {
        if (w->closed()) return;
        GVariantBuilder args;
        g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&args, "{sv}", "id", g_variant_new_double(static_cast<double>(channel_id)));
        g_variant_builder_add(&args, "{sv}", "message", g_variant_new_string(message.c_str()));
        w->call_bridge("const b = window[Symbol.for('kestrel.bridge')]; if (b) b.channelMessage(id, message);",
                       g_variant_builder_end(&args));
    });
    return success();
}

}  // namespace kestrel::detail
