// A small program on kestrel and its self-update, relaunch and opener plugins, driven by
// tests/e2e/test_framework_plugins.py. An install replaces this program's own file and a restart starts it again,
// so the tests run a copy of it.
//
// Its update settings come from the environment (it is a test program): PLUGINS_DEMO_ENDPOINT,
// PLUGINS_DEMO_PUBKEY and PLUGINS_DEMO_CA_FILE.

#include <kestrel/app.hpp>
#include <kestrel/log.hpp>
#include <kestrel/plugins/opener.hpp>
#include <kestrel/plugins/process.hpp>
#include <kestrel/plugins/updater.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Plugins Demo</title></head>
<body><h1>Plugins Demo</h1></body></html>
)";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

int main(int argc, char** argv) {
    kestrel::ignore_sigpipe();
    kestrel::init_logging();
    auto image = kestrel::ProcessImage::current();
    if (!image) {
        std::fprintf(stderr, "plugins demo: %s\n", image.message().c_str());
        return 1;
    }

    kestrel::Context context;
    context.info = {"Plugins Demo", "1.0.0", "com.talvoro.plugins.demo"};
    kestrel::WindowOptions main_window;
    main_window.label = "main";
    main_window.url = "index.html";
    main_window.title = "Plugins Demo";
    context.windows.push_back(main_window);
    context.capabilities.local_commands = {
        "plugin:event|listen",    "plugin:event|unlisten",  "plugin:updater|check",  "plugin:updater|download",
        "plugin:updater|install", "plugin:process|restart", "plugin:opener|open_url"};
    auto assets = std::make_shared<kestrel::MemoryAssets>();
    assets->add("index.html", index_html);
    context.assets = assets;

    kestrel::UpdaterConfig updater;
    if (auto endpoint = env("PLUGINS_DEMO_ENDPOINT"); !endpoint.empty()) updater.endpoints = {endpoint};
    updater.pubkey = env("PLUGINS_DEMO_PUBKEY");
    updater.ca_file = env("PLUGINS_DEMO_CA_FILE");
    updater.target = image->path;

    kestrel::Builder builder;
    builder.plugin(kestrel::opener_plugin(kestrel::OpenerConfig{{"https://*", "mailto:*"}}))
        .plugin(kestrel::process_plugin(*image))
        .plugin(kestrel::updater_plugin(updater))
        .options(kestrel::parse_run_options(argc, argv));
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "plugins demo: %s\n", app.message().c_str());
        return 1;
    }
    return app->run();
}
