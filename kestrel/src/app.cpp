#include <kestrel/app.hpp>

#include "app_core.hpp"
#include "runtime_internal.hpp"

#include <gtk/gtk.h>

#include <csignal>
#include <cstring>

namespace kestrel {

struct App::Impl {
    std::shared_ptr<detail::AppCoreImpl> core;
};

App::App(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
App::App(App&&) noexcept = default;
App::~App() = default;

int App::run() { return impl_->core->run(); }

AppHandle App::handle() const { return AppHandle(impl_->core); }

struct Builder::Impl {
    detail::AppConfig config;
    bool built = false;
};

Builder::Builder() : impl_(std::make_unique<Impl>()) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler, SchemeOptions options) {
    impl_->config.schemes.push_back({std::move(scheme), std::move(handler), options});
    return *this;
}

Builder& Builder::plugin(Plugin plugin) {
    impl_->config.plugins.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    impl_->config.command_handler = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupFn fn) {
    impl_->config.setup = std::move(fn);
    return *this;
}

Builder& Builder::options(RunOptions options) {
    impl_->config.options = options;
    return *this;
}

Result<App> Builder::build(Context context) {
    if (impl_->built) return make_error("the application was already built");
    if (!gtk_init_check(nullptr, nullptr)) return make_error("failed to initialise GTK: cannot open the display");
    detail::claim_gui_thread();
    impl_->built = true;
    impl_->config.context = std::move(context);
    auto core = std::make_shared<detail::AppCoreImpl>(std::move(impl_->config));
    auto started = core->start();
    if (!started) return started.error();
    return App(std::unique_ptr<App::Impl>(new App::Impl{std::move(core)}));
}

RunOptions parse_run_options(int argc, char** argv) {
    RunOptions options;
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) options.automation = true;
        if (std::strcmp(argv[i], "--mock-capture-devices") == 0) options.mock_capture_devices = true;
    }
    return options;
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace kestrel
