#include "run.hpp"

#include "config/context.hpp"
#include "dispatcher.hpp"
#include "framework_plugins.hpp"
#include "lsp/managers.hpp"
#include "lsp/websocket_proxy.hpp"
#include "preview_scheme.hpp"
#include "services/heartbeat.hpp"
#include "state/app_state.hpp"

#include <kestrel/log.hpp>

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace talvoro {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "fatal: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

// Builds the context on a thread with an 8 MiB stack and waits for it.
kestrel::Context build_context_on_big_stack() {
    struct Job {
        std::optional<kestrel::Context> context;
        bool failed = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            try {
                j->context = build_context();
            } catch (...) {
                j->failed = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (job.failed || !job.context) {
        std::fprintf(stderr, "failed to create the generated application context\n");
        std::fflush(stderr);
        std::_Exit(101);
    }
    return std::move(*job.context);
}

}  // namespace

kestrel::Result<void> app_setup(kestrel::AppHandle app) {
    app.manage(std::make_shared<AppState>());
    app.manage(std::make_shared<LspManager>(app));
    app.manage(std::make_shared<GenericLspManager>());
    auto proxy_slot = std::make_shared<WebSocketProxyState>();
    app.manage(proxy_slot);

    auto& rt = kestrel::Runtime::get();
    rt.spawn(start_websocket_transport(app, proxy_slot));
    rt.spawn(generic_lsp_setup_task(app));
    rt.spawn(run_heartbeat(app));
    kestrel::progress_out("[App Setup] 📎 Protocol URL handler registered via Info.plist");
    return kestrel::success();
}

int run(int argc, char** argv) {
    if (!kestrel::init_logging()) fatal("a process-wide logger is already installed");
    // The command table is checked before anything runs: a family list out of step with it stops the program here.
    try {
        (void)command_registry();
    } catch (const std::logic_error& e) {
        fatal(e.what());
    }

    kestrel::Builder builder;
    auto app_ref = std::make_shared<kestrel::AppHandle>();
    builder.register_uri_scheme("preview", make_preview_handler(app_ref));
    for (auto& plugin : framework_plugins()) builder.plugin(std::move(plugin));
    builder.invoke_handler([](kestrel::Invocation& inv) { return dispatch(inv); });
    builder.setup([app_ref](kestrel::AppHandle app) {
        *app_ref = app;
        return app_setup(app);
    });
    builder.options(kestrel::parse_run_options(argc, argv));

    kestrel::Context context = build_context_on_big_stack();
    auto app = builder.build(std::move(context));
    if (!app) fatal("error while running application: " + app.message());
    return app->run();
}

}  // namespace talvoro
