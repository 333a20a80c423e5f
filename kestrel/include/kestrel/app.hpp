#pragma once
// Application builder and context: what the program registers before the GTK main loop runs.

#include <kestrel/app_handle.hpp>
#include <kestrel/assets.hpp>
#include <kestrel/ipc.hpp>
#include <kestrel/plugin.hpp>
#include <kestrel/scheme.hpp>
#include <kestrel/window.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kestrel {

// Which plugin commands ("plugin:KEY|CMD") a page may call. The app's own commands are admitted for local
// pages only and never appear here.
struct Capabilities {
    std::set<std::string> local_commands;     // allowed for local pages
    std::set<std::string> remote_commands;    // allowed for pages under one of `remote_origins`
    std::vector<std::string> remote_origins;  // "http://localhost:14920": scheme, host and port match exactly
    std::set<std::string> windows{"main"};    // window labels the grants apply to
};

// Everything the framework needs from the application before it starts.
struct Context {
    AppInfo info;
    std::vector<WindowOptions> windows;
    std::string content_security_policy;
    Capabilities capabilities;
    // Served under the app's own scheme (kestrel://localhost/…); the only source of pages in release builds.
    std::shared_ptr<const Assets> assets;
    // Development builds load pages from here and count it as local; empty in release builds.
    std::string dev_url;
    // Webviews navigate only to the app's own origin and the development address. A testing build sets this so
    // that, when it runs under --automation, its drivers can take the window anywhere.
    bool navigate_anywhere_under_automation = false;
    // A second script run at document start in the top frame of every webview, after the framework's bridge and
    // before any script of the page; empty: none. Only a testing build sets one.
    std::string document_start_script;
};

using SetupFn = std::function<Result<void>(AppHandle)>;

class App {
public:
    // GUI thread. Runs the set-up step, then the GTK main loop until the last window closes or exit(); returns
    // the exit status (0 on a normal close, 1 when the set-up step fails). Stops the runtime's pools on return.
    int run();
    AppHandle handle() const;

    App(App&&) noexcept;
    ~App();

private:
    friend class Builder;
    struct Impl;
    explicit App(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

struct RunOptions {
    // Serve WebKitWebDriver sessions; without it automation is refused.
    bool automation = false;
    // Permission requests for media (camera, microphone, screen): answer with this.
    bool allow_media_requests = true;
    // Use WebKit's mock capture devices (tests).
    bool mock_capture_devices = false;
};

// The options a WebKitWebDriver session needs, from the command line: "--automation" (the driver passes the
// capabilities' args, and the inspector address in WEBKIT_INSPECTOR_SERVER, which WebKit reads itself) and
// "--mock-capture-devices". Everything else is left for the program.
RunOptions parse_run_options(int argc, char** argv);

// Call first in main(): a write to a closed pipe or socket then fails with EPIPE instead of ending the process.
void ignore_sigpipe();

class Builder {
public:
    Builder();
    ~Builder();
    Builder(Builder&&) noexcept;

    Builder& register_uri_scheme(std::string scheme, SchemeHandler handler, SchemeOptions options = {});
    // The framework's event plugin (key "event") is always registered first; app plugins follow in the order
    // given, and an app plugin with the key "event" is ignored.
    Builder& plugin(Plugin plugin);
    // The application's own commands: every call that is not a plugin command.
    Builder& invoke_handler(CommandHandler handler);
    // Runs once on the GUI thread after the configured windows exist and before any page call.
    Builder& setup(SetupFn fn);
    // Automation, media permission answers and mock capture devices (see RunOptions).
    Builder& options(RunOptions options);

    // GUI thread. Initialises GTK and creates the application; fails with the framework's error text.
    Result<App> build(Context context);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrel
