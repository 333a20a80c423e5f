/*
 * Builds a GTK window around one WebKit view and lets other threads query and change it. GTK work
 * is brought to the GUI thread: setters post a closure through request, getters await one through
 * query, and both test window_ again there because the window may have closed in between. Messages
 * from the page enter at on_message_cb and go to the app core together with an object for the
 * reply. The signal callbacks hold a raw pointer to the window object, so on_destroy clears the
 * connections before it resets the widget pointers.
 */
#include "webview_window.hpp"

#include "app_core.hpp"
#include "bridge_source.hpp"
#include "message.hpp"

#include <kestrel/log.hpp>

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <cmath>

namespace kestrel::detail {

namespace {

constexpr const char* closed_message = "window is closed";
// Must equal the signal detail "::kestrel" used in build. Page scripts reach the handler under
// this name in window.webkit.messageHandlers.
constexpr const char* handler_name = "kestrel";

int to_logical(double physical, double scale) { return static_cast<int>(std::lround(physical / scale)); }

}  // namespace

// ---- monitors -----------------------------------------------------------------------------------------------

Monitor monitor_record(GdkMonitor* monitor) {
    Monitor m;
    GdkRectangle g;
    gdk_monitor_get_geometry(monitor, &g);
    int scale = gdk_monitor_get_scale_factor(monitor);
    if (scale < 1) scale = 1;
    // GDK reports logical pixels while Monitor holds physical ones: a width of 1920 at scale 2
    // becomes 3840.
    m.position = {g.x * scale, g.y * scale};
    // Clamped before the cast, because a negative value would wrap to a huge unsigned one.
    m.size = {static_cast<std::uint32_t>(std::max(0, g.width * scale)),
              static_cast<std::uint32_t>(std::max(0, g.height * scale))};
    m.scale_factor = scale;
    if (const char* model = gdk_monitor_get_model(monitor)) m.name = model;
    return m;
}

std::vector<Monitor> list_monitors() {
    std::vector<Monitor> out;
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the list is empty; this is not reported as an error.
    if (!display) return out;
    int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) {
        if (GdkMonitor* m = gdk_display_get_monitor(display, i)) out.push_back(monitor_record(m));
    }
    return out;
}

std::optional<Monitor> primary_monitor_now() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return std::nullopt;
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // X servers without a primary output (Xvfb) name none; the first monitor stands in, as GTK itself does.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return monitor_record(m);
}

// ---- creation -----------------------------------------------------------------------------------------------

WebviewWindow::WebviewWindow(std::weak_ptr<AppCoreImpl> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

WebviewWindow::~WebviewWindow() = default;

std::shared_ptr<WebviewWindow> WebviewWindow::create(const std::shared_ptr<AppCoreImpl>& core,
                                                     const WindowOptions& options, const std::string& url) {
    std::shared_ptr<WebviewWindow> w(new WebviewWindow(core, options.label));
    // Runs after the shared_ptr exists and not in the constructor, because the handlers connected
    // here lead to shared_from_this, which needs an owner.
    w->build(options, url);
    return w;
}

void WebviewWindow::build(const WindowOptions& options, const std::string& url) {
    // Cannot be null here: create is called with a shared_ptr that keeps the core alive during the
    // build.
    auto core = core_.lock();
    const RunOptions& run = core->options();

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, options.title.c_str());
    gtk_window_set_default_size(window_, static_cast<int>(std::lround(options.inner_size.width)),
                                static_cast<int>(std::lround(options.inner_size.height)));
    GdkGeometry hints{};
    // GTK reads only the fields named in the mask, so the zeros left in hints do not act as
    // limits. With only a minimum given, the maximum stays open.
    int hint_mask = 0;
    if (options.min_inner_size) {
        hints.min_width = static_cast<int>(std::lround(options.min_inner_size->width));
        hints.min_height = static_cast<int>(std::lround(options.min_inner_size->height));
        hint_mask |= GDK_HINT_MIN_SIZE;
    }
    if (options.max_inner_size) {
        hints.max_width = static_cast<int>(std::lround(options.max_inner_size->width));
        hints.max_height = static_cast<int>(std::lround(options.max_inner_size->height));
        hint_mask |= GDK_HINT_MAX_SIZE;
    }
    if (hint_mask) gtk_window_set_geometry_hints(window_, nullptr, &hints, static_cast<GdkWindowHints>(hint_mask));
    gtk_window_set_resizable(window_, options.resizable);
    gtk_window_set_decorated(window_, options.decorations);
    gtk_window_set_keep_above(window_, options.always_on_top);
    // An explicit position takes precedence over centering.
    if (options.position) {
        gtk_window_move(window_, static_cast<int>(std::lround(options.position->x)),
                        static_cast<int>(std::lround(options.position->y)));
    } else if (options.center) {
        gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    }

    content_manager_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Scripts run in the order added: the bridge first, then the application's own document-start script.
    for (const std::string& source :
         {bridge_script(core->bridge_token(), run.automation), core->document_start_script()}) {
        if (source.empty()) continue;
        // Injected into the top frame only, so embedded frames do not get these scripts, and at
        // document start, ahead of the page's own scripts.
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_manager_.get(), script);
        // The content manager keeps its own reference.
        webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(), handler_name,
                                                                           nullptr);
    // Connected before the page is loaded below, so its first message already finds a handler.
    connections_.emplace_back(content_manager_.get(),
                              g_signal_connect(content_manager_.get(), "script-message-with-reply-received::kestrel",
                                               G_CALLBACK(on_message_cb), this));

    WebKitSettings* settings = webkit_settings_new();
    g_object_set(settings, "enable-fullscreen", TRUE, "enable-media-stream", TRUE, "enable-mediasource", TRUE,
                 "enable-mock-capture-devices", run.mock_capture_devices ? TRUE : FALSE, "enable-developer-extras",
                 run.automation ? TRUE : FALSE, "enable-write-console-messages-to-stdout",
                 run.automation ? TRUE : FALSE, "javascript-can-open-windows-automatically", FALSE,
                 "javascript-can-access-clipboard", options.javascript_can_access_clipboard ? TRUE : FALSE, nullptr);

    // The context, the content manager and the automation flag can be set only at construction, so
    // they have to be passed here and not through later setters.
    webview_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", core->web_context(),
                                            "user-content-manager", content_manager_.get(), "settings", settings,
                                            "is-controlled-by-automation", run.automation ? TRUE : FALSE, nullptr));
    // The view holds its own reference to the settings.
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(webview_));
    gtk_widget_show(GTK_WIDGET(webview_));

    // Set ahead of the signal connections, because the realize, state and delete handlers read
    // these flags.
    minimizable_ = true;
    closable_ = true;
    connections_.emplace_back(window_, g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy_cb), this));
    connections_.emplace_back(window_, g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state_cb), this));
    connections_.emplace_back(window_, g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_cb), this));
    // By the time this handler runs the GdkWindow exists, which apply_functions needs.
    connections_.emplace_back(window_, g_signal_connect_after(window_, "realize", G_CALLBACK(on_realize_cb), this));
    connections_.emplace_back(webview_, g_signal_connect(webview_, "close", G_CALLBACK(on_close_cb), this));
    connections_.emplace_back(webview_,
                              g_signal_connect(webview_, "load-changed", G_CALLBACK(on_load_changed_cb), this));
    connections_.emplace_back(webview_,
                              g_signal_connect(webview_, "permission-request", G_CALLBACK(on_permission_cb), this));
    connections_.emplace_back(webview_,
                              g_signal_connect(webview_, "decide-policy", G_CALLBACK(on_decide_policy_cb), this));
    connections_.emplace_back(
        webview_, g_signal_connect(webview_, "web-process-terminated", G_CALLBACK(on_process_terminated_cb), this));

    if (options.fullscreen) gtk_window_fullscreen(window_);
    // Loading starts even if the window stays hidden, so show() can later reveal a page that is
    // already loaded.
    webkit_web_view_load_uri(webview_, url.c_str());
    if (options.visible) gtk_widget_show(GTK_WIDGET(window_));
    core->log()->info("window `{}` opened on {}", label_, url);
}

std::string WebviewWindow::page_url() const {
    if (!webview_) return {};
    // WebKit returns null while nothing has been loaded; that and a closed window both give an
    // empty string.
    const char* uri = webkit_web_view_get_uri(webview_);
    return uri ? uri : "";
}

void WebviewWindow::destroy() {
    // Destroying the widget emits "destroy", and the cleanup happens in on_destroy. That resets
    // window_, so a second call does nothing.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void WebviewWindow::on_destroy() {
    auto self = shared_from_this();  // the registry may hold the last reference
    // Set first, so that requests from other threads are refused from this point on. It is atomic
    // because request reads it on the caller's thread.
    closed_.store(true);
    connections_.clear();
    if (content_manager_) {
        webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(), handler_name);
        content_manager_.reset();
    }
    // Closures that were queued before the close still run later; they see the null pointer and
    // give up.
    window_ = nullptr;
    webview_ = nullptr;
    page_listeners_.clear();
    if (auto core = core_.lock()) {
        core->log()->info("window `{}` closed", label_);
        // Comes last because the core may drop its reference here. `self` keeps the object, and
        // with it label_, alive until the return.
        core->window_destroyed(label_);
    }
}

void WebviewWindow::remove_page_listener(const std::string& event, std::uint64_t id) {
    auto it = page_listeners_.find(event);
    if (it == page_listeners_.end()) return;
    it->second.erase(id);
    // Drops the event's entry with its last listener, so no empty set stays behind. Unknown events
    // and ids are ignored.
    if (it->second.empty()) page_listeners_.erase(it);
}

void WebviewWindow::call_bridge(const char* body, GVariant* arguments) {
    if (!webview_) {
        // The arguments usually arrive as a floating reference that the WebKit call would take
        // over. Without that call they must be sunk and released here, or they would leak.
        g_variant_unref(g_variant_ref_sink(arguments));
        return;
    }
    // The length -1 marks body as null-terminated. No callback is given, so neither a result nor a
    // script error comes back.
    webkit_web_view_call_async_javascript_function(webview_, body, -1, arguments, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr);
}

// The functions hint (_MOTIF_WM_HINTS) is what window managers read for minimize and close, but some honour
// only its move and resize bits: openbox keeps offering minimize and close whatever it says. So the window
// also refuses them itself: it comes back when minimized (on_state_cb) and ignores close requests
// (on_delete_cb) while they are switched off.
void WebviewWindow::apply_functions() {
    if (!window_) return;
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    if (!gw) return;  // applied again when the window is realised
    // GDK_FUNC_ALL reverses the meaning of the other bits, which then name what to exclude. It is
    // therefore used alone, and the mask below lists what is permitted.
    if (minimizable_ && closable_) {
        gdk_window_set_functions(gw, GDK_FUNC_ALL);
        return;
    }
    // With minimizing off and closing on, the mask is resize, move, maximize and close.
    int f = GDK_FUNC_RESIZE | GDK_FUNC_MOVE | GDK_FUNC_MAXIMIZE;
    if (minimizable_) f |= GDK_FUNC_MINIMIZE;
    if (closable_) f |= GDK_FUNC_CLOSE;
    gdk_window_set_functions(gw, static_cast<GdkWMFunction>(f));
}

// ---- signal handlers ----------------------------------------------------------------------------------------

void WebviewWindow::on_destroy_cb(GtkWidget*, gpointer self) { static_cast<WebviewWindow*>(self)->on_destroy(); }

gboolean WebviewWindow::on_state_cb(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* w = static_cast<WebviewWindow*>(self);
    // Follows the state the window really reached, so is_fullscreen does not merely repeat what
    // was asked for.
    w->fullscreen_ = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    // Both masks are needed: the changed bit is also set when the window is restored, and the new
    // state also has the bit when something else changes while it is minimized.
    bool minimized =
        (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) && (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED);
    if (minimized && !w->minimizable_ && w->window_) gtk_window_deiconify(w->window_);
    return FALSE;
}

// Covers only close requests that arrive as "delete-event". close() and a page that closes itself
// go to destroy() directly, whatever closable_ says.
gboolean WebviewWindow::on_delete_cb(GtkWidget*, GdkEvent*, gpointer self) {
    // TRUE keeps the window: a close request from the window manager or the user is refused.
    return static_cast<WebviewWindow*>(self)->closable_ ? FALSE : TRUE;
}

void WebviewWindow::on_realize_cb(GtkWidget*, gpointer self) { static_cast<WebviewWindow*>(self)->apply_functions(); }

void WebviewWindow::on_close_cb(WebKitWebView*, gpointer self) { static_cast<WebviewWindow*>(self)->destroy(); }

void WebviewWindow::on_load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<WebviewWindow*>(self);
    // Waits for the commit and not the start of the load: a navigation that fails or is refused
    // earlier leaves the old page, and its listeners, in place.
    if (event == WEBKIT_LOAD_COMMITTED) {
        // A new document: the old page's listeners are gone with it.
        w->page_listeners_.clear();
    } else if (event == WEBKIT_LOAD_FINISHED) {
        if (auto core = w->core_.lock()) {
            const char* uri = webkit_web_view_get_uri(view);
            core->log()->debug("window `{}` loaded {}", w->label_, uri ? uri : "");
        }
    }
}

gboolean WebviewWindow::on_permission_cb(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    auto* w = static_cast<WebviewWindow*>(self);
    auto core = w->core_.lock();
    if (!core) return FALSE;
    // Listing the devices is a separate request from using them, so both kinds follow the same
    // option. Returning TRUE tells WebKit that the request has been decided.
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) || WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        bool allow = core->options().allow_media_requests;
        core->log()->info("media permission request in `{}`: {}", w->label_, allow ? "allowed" : "denied");
        if (allow) {
            webkit_permission_request_allow(request);
        } else {
            webkit_permission_request_deny(request);
        }
        return TRUE;
    }
    return FALSE;  // WebKit's default answer
}

// Any page shown in the window could call the app's bridge and, with clipboard access on, read the clipboard:
// the window stays on the app's own pages.
gboolean WebviewWindow::on_decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer self) {
    // Decisions about new windows and responses are left to WebKit's default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    auto* w = static_cast<WebviewWindow*>(self);
    auto core = w->core_.lock();
    if (!core) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    // A missing action, request or URI becomes an empty string, which navigation_allowed then
    // judges like any other URL.
    std::string url = uri ? uri : "";
    if (core->navigation_allowed(url)) return FALSE;
    core->log()->warn("window `{}`: navigation to {} refused", w->label_, url);
    webkit_policy_decision_ignore(decision);
    // TRUE marks the decision as made, so WebKit does not apply its default after the navigation
    // was ignored.
    return TRUE;
}

void WebviewWindow::on_process_terminated_cb(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
    auto* w = static_cast<WebviewWindow*>(self);
    // The event is only logged: the window stays open and nothing here reloads the page.
    if (auto core = w->core_.lock()) {
        core->log()->error("web process of window `{}` ended ({})", w->label_,
                           reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                           : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                                : "terminated by the API");
    }
}

gboolean WebviewWindow::on_message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self) {
    auto* w = static_cast<WebviewWindow*>(self);
    auto core = w->core_.lock();
    if (!core || !w->webview_) return FALSE;
    // Created before the message is read, so that an unreadable message gets an answer too. It is
    // shared because make_invocation receives it as well.
    auto replier = std::make_shared<Replier>(reply, value);
    auto message = read_message(value, core->bridge_token());
    // Read now, on the GUI thread, because the window may show another page by the time the
    // command runs.
    std::string page_url = w->page_url();
    if (!message) {
        // Rejects the page's call with the reason, and TRUE then tells WebKit that the message was
        // handled.
        replier->answer(false, message.message());
        return TRUE;
    }
    auto invocation = make_invocation(*core, std::move(message.value()), w->label_, std::move(page_url), replier);
    if (invocation) core->receive(std::move(*invocation));
    return TRUE;
}

// ---- queries and requests -----------------------------------------------------------------------------------

template <class F>
Result<void> WebviewWindow::request(const char* what, F fn) {
    // An early answer for callers on any thread. Success means only that the change was handed
    // over: if the window closes before the closure runs, the change is dropped with a debug
    // message.
    if (closed_.load()) return make_error(closed_message);
    // The closure holds a shared reference, so the object outlives the wait in the queue. `what`
    // is kept as a bare pointer, so callers must pass a string literal or something that lives as
    // long.
    Runtime::post_gui([self = shared_from_this(), what, fn = std::move(fn)]() mutable {
        if (!self->window_) {
            logger("kestrel")->debug("{} on window `{}` dropped: the window closed", what, self->label_);
            return;
        }
        fn(*self);
    });
    return success();
}

// Not a coroutine itself: GCC 12 mishandles locals of a coroutine that ends in `co_return co_await`.
template <class R, class F>
Task<Result<R>> WebviewWindow::query(F fn) {
    // The window is tested inside the closure, on the GUI thread, so fn can rely on a non-null
    // window_, and a close before that point gives the caller an error.
    return run_on_gui([self = shared_from_this(), fn = std::move(fn)]() -> Result<R> {
        if (!self->window_) return make_error(closed_message);
        return fn(*self);
    });
}

Task<Result<bool>> WebviewWindow::is_fullscreen() {
    // Returns the flag that on_state_cb maintains.
    return query<bool>([](WebviewWindow& w) -> Result<bool> { return w.fullscreen_; });
}

Task<Result<bool>> WebviewWindow::is_focused() {
    return query<bool>([](WebviewWindow& w) -> Result<bool> { return gtk_window_is_active(w.window_) != FALSE; });
}

Task<Result<bool>> WebviewWindow::is_visible() {
    return query<bool>(
        [](WebviewWindow& w) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(w.window_)) != FALSE; });
}

namespace {
// The window with its frame, in logical pixels; before it is realised, what GTK was asked for.
GdkRectangle outer_frame(GtkWindow* window) {
    GdkRectangle frame{0, 0, 0, 0};
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(gw, &frame);
    } else {
        // No frame exists yet, so these values do not include one.
        gtk_window_get_position(window, &frame.x, &frame.y);
        gtk_window_get_size(window, &frame.width, &frame.height);
    }
    return frame;
}
}  // namespace

Task<Result<PhysicalPosition>> WebviewWindow::outer_position() {
    return query<PhysicalPosition>([](WebviewWindow& w) -> Result<PhysicalPosition> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window_));
        GdkRectangle frame = outer_frame(w.window_);
        // Logical to physical: x = 100 at scale 2 gives 200. There is no clamp as there is for
        // sizes, because a position can be negative.
        return PhysicalPosition{frame.x * scale, frame.y * scale};
    });
}

Task<Result<PhysicalSize>> WebviewWindow::outer_size() {
    return query<PhysicalSize>([](WebviewWindow& w) -> Result<PhysicalSize> {
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window_));
        GdkRectangle frame = outer_frame(w.window_);
        int width = frame.width, height = frame.height;
        // Clamped to 0 ahead of the unsigned cast, as in monitor_record.
        return PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * scale)),
                            static_cast<std::uint32_t>(std::max(0, height * scale))};
    });
}

Task<Result<double>> WebviewWindow::scale_factor() {
    return query<double>([](WebviewWindow& w) -> Result<double> {
        return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(w.window_)));
    });
}

Task<Result<std::optional<Monitor>>> WebviewWindow::current_monitor() {
    return query<std::optional<Monitor>>([](WebviewWindow& w) -> Result<std::optional<Monitor>> {
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window_));
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w.window_));
        // A window that is not realised yet gives a successful but empty result, while a closed
        // window gives an error.
        if (!gw || !display) return std::optional<Monitor>{};
        GdkMonitor* m = gdk_display_get_monitor_at_window(display, gw);
        if (!m) return std::optional<Monitor>{};
        return std::optional<Monitor>{monitor_record(m)};
    });
}

Result<void> WebviewWindow::set_position(PhysicalPosition p) {
    return request("set_position", [p](WebviewWindow& w) {
        // The reverse of outer_position, with rounding: x = 301 at scale 2 is 150.5, so GTK is
        // asked for 151, which is 302 physical pixels.
        double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window_));
        gtk_window_move(w.window_, to_logical(p.x, scale), to_logical(p.y, scale));
    });
}

Result<void> WebviewWindow::set_size(PhysicalSize s) {
    return request("set_size", [s](WebviewWindow& w) {
        double scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window_));
        // GTK accepts only sizes above zero, so a width of 0 is raised to 1. This size excludes
        // the window manager's frame, which outer_size counts.
        gtk_window_resize(w.window_, std::max(1, to_logical(s.width, scale)), std::max(1, to_logical(s.height, scale)));
    });
}

Result<void> WebviewWindow::set_fullscreen(bool on) {
    return request("set_fullscreen", [on](WebviewWindow& w) {
        // Only asks for the change; fullscreen_ is updated when the state event arrives.
        if (on) {
            gtk_window_fullscreen(w.window_);
        } else {
            gtk_window_unfullscreen(w.window_);
        }
    });
}

Result<void> WebviewWindow::set_decorations(bool on) {
    return request("set_decorations", [on](WebviewWindow& w) { gtk_window_set_decorated(w.window_, on); });
}

Result<void> WebviewWindow::set_always_on_top(bool on) {
    // A wish passed to the window manager, which may not honour it.
    return request("set_always_on_top", [on](WebviewWindow& w) { gtk_window_set_keep_above(w.window_, on); });
}

Result<void> WebviewWindow::set_minimizable(bool on) {
    return request("set_minimizable", [on](WebviewWindow& w) {
        // The flag is stored even if the window is not realised yet; the realize handler then
        // applies it.
        w.minimizable_ = on;
        w.apply_functions();
    });
}

Result<void> WebviewWindow::set_closable(bool on) {
    return request("set_closable", [on](WebviewWindow& w) {
        w.closable_ = on;
        // GTK rewrites the window's functions here; ours are applied after.
        gtk_window_set_deletable(w.window_, on);
        w.apply_functions();
    });
}

Result<void> WebviewWindow::show() {
    // Also the way to reveal a window that was created with visible off.
    return request("show", [](WebviewWindow& w) { gtk_widget_show(GTK_WIDGET(w.window_)); });
}

Result<void> WebviewWindow::set_focus() {
    return request("set_focus", [](WebviewWindow& w) {
        // Stays in use when the window is not on X11 or not yet realised, since a server time
        // needs an X11 window.
        guint32 timestamp = GDK_CURRENT_TIME;
#ifdef GDK_WINDOWING_X11
        // A real server time: window managers refuse focus requests that carry none as focus stealing.
        GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(w.window_));
        if (gw && GDK_IS_X11_WINDOW(gw)) timestamp = gdk_x11_get_server_time(gw);
#endif
        gtk_window_present_with_time(w.window_, timestamp);
    });
}

Result<void> WebviewWindow::close() {
    // The posted closure holds a reference, so the object is still alive when destroy() returns.
    return request("close", [](WebviewWindow& w) { w.destroy(); });
}

}  // namespace kestrel::detail
