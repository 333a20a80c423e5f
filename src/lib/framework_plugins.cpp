#include "framework_plugins.hpp"

#include "config/updater_settings.hpp"

#include <kestrel/log.hpp>
#include <kestrel/plugins/opener.hpp>
#include <kestrel/plugins/process.hpp>
#include <kestrel/plugins/updater.hpp>

namespace talvoro {

namespace {

// A plugin whose commands are not built: every call is answered "Command ... not found".
kestrel::Plugin named_plugin(const char* key) {
    return kestrel::Plugin{key, [](kestrel::Invocation&) { return false; }, nullptr};
}

}  // namespace

std::vector<kestrel::Plugin> framework_plugins() {
    auto image = kestrel::ProcessImage::current();
    if (!image) {
        kestrel::logger("app")->warn("relaunch and update installs are unavailable: {}", image.message());
        image = kestrel::ProcessImage{};
    }
    UpdaterSettings settings = updater_settings();
    kestrel::UpdaterConfig updater;
    updater.endpoints = {settings.endpoint};
    updater.pubkey = settings.pubkey;
    updater.ca_file = settings.ca_file;
    updater.target = image->path;

    std::vector<kestrel::Plugin> plugins;
    // The web interface opens only https addresses (and mail links).
    plugins.push_back(kestrel::opener_plugin(kestrel::OpenerConfig{{"https://*", "mailto:*"}}));
    plugins.push_back(named_plugin("fs"));
    plugins.push_back(kestrel::process_plugin(*image));
    plugins.push_back(named_plugin("http"));
    plugins.push_back(named_plugin("os"));
    plugins.push_back(named_plugin("shell"));
    plugins.push_back(kestrel::updater_plugin(std::move(updater)));
    return plugins;
}

}  // namespace talvoro
