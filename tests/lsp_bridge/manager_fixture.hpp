#pragma once
// The two command-driven managers registered in a fake application, their servers being the scripted fake
// (fake_lsp.py under the names fake-generic, fake-other and fake-tsserver).

#include "fake_servers.hpp"
#include "lsp/managers.hpp"
#include "support/fake_app.hpp"
#include "support/stub_window.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <signal.h>

namespace talvoro::lsp::testing {

inline bool process_gone(pid_t pid) {
    // A zombie still has its /proc entry; its state is Z.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// Fast limits for the fake server; the TypeScript server is the fake under its own name.
inline TypeScriptOptions fake_typescript_options() {
    TypeScriptOptions o;
    o.launch = [] {
        TypeScriptLaunch l;
        l.serve = {"fake-tsserver", {"--stdio"}, std::nullopt, {}};
        l.probe = {"fake-tsserver", {"--version"}, std::nullopt, {}};
        return l;
    };
    o.probe_timeout = std::chrono::seconds(10);
    o.initialize_timeout = std::chrono::seconds(10);
    o.completion_timeout = std::chrono::seconds(5);
    o.throttle = std::chrono::milliseconds(0);
    o.channel.write_time_limit = std::chrono::seconds(5);
    return o;
}

struct Managers {
    std::shared_ptr<talvoro::testing::FakeApp> fake;
    kestrel::AppHandle app;
    std::shared_ptr<GenericLspManager> generic;
    std::shared_ptr<LspManager> typescript;

    explicit Managers(TypeScriptOptions ts = fake_typescript_options(), GenericLspOptions go = {}) {
        std::tie(fake, app) = talvoro::testing::make_fake_app();
        fake->add_window(std::make_shared<talvoro::testing::StubWindow>("main"));
        generic = std::make_shared<GenericLspManager>(std::move(go));
        typescript = std::make_shared<LspManager>(app, std::move(ts));
        app.manage(generic);
        app.manage(typescript);
        generic->set_app_handle(app);
    }
    ~Managers() {
        // Servers left running by a failed test do not outlive it.
        talvoro::testing::run_task(stop_all());
    }

    kestrel::Task<void> stop_all() {
        const std::vector<std::string> languages = co_await generic_lsp_languages(generic);
        for (const auto& language : languages) co_await stop_generic_lsp_server(generic, language);
        (void)co_await shutdown_typescript_language_server(typescript);
    }

    // The launch row of `language` is the fake under `program`.
    void use(const std::string& language, const std::string& program, std::vector<std::string> args = {}) const {
        std::lock_guard lock(generic->configs->mutex);
        generic->configs->value[language] = {program, std::move(args), std::nullopt, {}};
    }

    std::vector<std::string> payloads(const std::string& event) const {
        std::vector<std::string> out;
        for (const auto& e : fake->events_named(event)) out.push_back(e.payload_json);
        return out;
    }

    pid_t generic_pid(const std::string& language) const {
        auto find = [](std::shared_ptr<GenericLspManager> m, std::string l) -> kestrel::Task<pid_t> {
            auto table = co_await m->server_table->lock();
            auto it = table->find(l);
            co_return it == table->end() ? -1 : it->second.child->pid();
        };
        return talvoro::testing::run_task(find(generic, language));
    }

    pid_t typescript_pid() const {
        auto find = [](std::shared_ptr<LspManager> m) -> kestrel::Task<pid_t> {
            auto slot = co_await m->server->lock();
            co_return *slot ? (*slot)->child->pid() : -1;
        };
        return talvoro::testing::run_task(find(typescript));
    }
};

}  // namespace talvoro::lsp::testing
