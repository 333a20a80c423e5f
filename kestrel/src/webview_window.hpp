#pragma once
// A GTK window holding one WebKit webview: the Window interface on X11, and the page side of the bridge.

#include "glib_util.hpp"

#include <kestrel/window.hpp>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace kestrel::detail {

class AppCoreImpl;

class WebviewWindow final : public Window, public std::enable_shared_from_this<WebviewWindow> {
public:
    // GUI thread.
    static std::shared_ptr<WebviewWindow> create(const std::shared_ptr<AppCoreImpl>& core, const WindowOptions& options,
                                                 const std::string& url);
    ~WebviewWindow() override;

    const std::string& label() const override { return label_; }

    Task<Result<bool>> is_fullscreen() override;
    Task<Result<bool>> is_focused() override;
    Task<Result<bool>> is_visible() override;
    Task<Result<PhysicalPosition>> outer_position() override;
    Task<Result<PhysicalSize>> outer_size() override;
    Task<Result<double>> scale_factor() override;
    Task<Result<std::optional<Monitor>>> current_monitor() override;

    Result<void> set_position(PhysicalPosition p) override;
    Result<void> set_size(PhysicalSize s) override;
    Result<void> set_fullscreen(bool on) override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_always_on_top(bool on) override;
    Result<void> set_minimizable(bool on) override;
    Result<void> set_closable(bool on) override;
    Result<void> show() override;
    Result<void> set_focus() override;
    Result<void> close() override;

    // GUI thread.
    WebKitWebView* webview() const { return webview_; }
    GtkWindow* gtk_window() const { return window_; }
    bool closed() const { return closed_.load(); }
    std::string page_url() const;
    void destroy();
    // Page listeners registered through the event plugin.
    void add_page_listener(const std::string& event, std::uint64_t id) { page_listeners_[event].insert(id); }
    void remove_page_listener(const std::string& event, std::uint64_t id);
    bool page_listens(const std::string& event) const { return page_listeners_.count(event) > 0; }
    // Runs a bridge function in the page with string arguments (never pasted into the script).
    void call_bridge(const char* body, GVariant* arguments);

private:
    WebviewWindow(std::weak_ptr<AppCoreImpl> core, std::string label);

    // Posts `fn(GtkWindow*)` to the GUI thread unless the window is already closed.
    template <class F>
    Result<void> request(const char* what, F fn);
    template <class R, class F>
    Task<Result<R>> query(F fn);

    void build(const WindowOptions& options, const std::string& url);
    void apply_functions();
    void on_destroy();

    static void on_destroy_cb(GtkWidget*, gpointer self);
    static gboolean on_state_cb(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_delete_cb(GtkWidget*, GdkEvent*, gpointer self);
    static void on_realize_cb(GtkWidget*, gpointer self);
    static void on_close_cb(WebKitWebView*, gpointer self);
    static void on_load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer self);
    static gboolean on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self);
    static void on_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
    static gboolean on_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self);

    std::weak_ptr<AppCoreImpl> core_;
    const std::string label_;
    std::atomic<bool> closed_{false};

    // GUI thread only.
    GtkWindow* window_ = nullptr;
    WebKitWebView* webview_ = nullptr;
    GObjectPtr<WebKitUserContentManager> content_manager_;
    std::vector<SignalConnection> connections_;
    std::map<std::string, std::set<std::uint64_t>> page_listeners_;
    bool minimizable_ = true;
    bool closable_ = true;
    bool fullscreen_ = false;
};

// GUI thread. Monitors of the default display, in physical pixels.
std::vector<Monitor> list_monitors();
std::optional<Monitor> primary_monitor_now();
Monitor monitor_record(GdkMonitor* monitor);

}  // namespace kestrel::detail
