// A small program on kestrel alone, driven by the framework's end-to-end tests.
//
// Commands: echo, echo_raw, echo_bytes, window_query, monitors, window_request, emit_event, emit_to, slow_echo,
// answer_twice, drop_answer, throw, send_channel, setup_state, create_window, close_window, close_then_use,
// self_quit_mode, quit. Plugin "demo": ping, secret.
// The page reports what it sees of the framework to demo://localhost/report, then quits by itself when
// DEMO_SELF_QUIT is "exit" (exit(0)) or "close" (closes the last window).
// Scheme "demo": status from the query (?status=N), two headers in order, answered from the blocking pool.
// DEMO_REMOTE_ORIGIN (env) is granted "plugin:demo|ping" and the event commands as a remote origin.

#include <kestrel/app.hpp>
#include <kestrel/bridge.hpp>
#include <kestrel/channel.hpp>
#include <kestrel/log.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

using nlohmann::json;

namespace {

// The state paragraph says "loading" until demo.js has registered its listener, then "ready" or
// "no bridge", so a driver can wait for that text.
const char* index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Kestrel Demo</title></head>
<body><h1>Kestrel Demo</h1><p id="state">loading</p>
<script type="module" src="demo.js"></script></body></html>
)";

// The order matters: the listener is registered before the state text changes, so an event sent
// after "ready" is not missed, and the report is awaited before the page asks how to quit, so it
// is out before the program ends. Any mode other than "exit" or "close" leaves the page open.
const char* demo_js = R"(import { invoke, listen, isAvailable } from "./__kestrel/api.js";
window.__demoEvents = [];
listen("demo-page-event", (e) => window.__demoEvents.push(e)).then(async () => {
    document.getElementById("state").textContent = isAvailable() ? "ready" : "no bridge";
    // What the page can see of the framework, for runs without a driver.
    const seen = {
        talvoro: typeof window.talvoro,
        globals: Object.keys(window).filter((k) => /kestrel|talvoro/i.test(k)).join(","),
        bridge: typeof window[Symbol.for("kestrel.bridge")],
    };
    await fetch("demo://localhost/report?" + new URLSearchParams(seen));
    const how = await invoke("self_quit_mode");
    if (how === "exit") await invoke("quit", { status: 0 });
    if (how === "close") await invoke("close_window", { label: "main" });
});
)";

const char* second_html = R"(<!doctype html><html><head><meta charset="utf-8"><title>Second Window</title></head>
<body><h1>Second</h1></body></html>
)";

// The table is filled first and handed out as const, so nobody changes it afterwards through this
// pointer. data.bin begins with a zero byte, so its length is given explicitly; as a plain C
// string it would be empty.
std::shared_ptr<const kestrel::Assets> demo_assets() {
    auto assets = std::make_shared<kestrel::MemoryAssets>();
    assets->add("index.html", index_html)
        .add("demo.js", demo_js)
        .add("second.html", second_html)
        .add("data.bin", std::string_view("\x00\x01\x02", 3));
    return assets;
}

// Written by the setup callback in main and read by the setup_state command; being atomic, it
// needs no lock should these run on different threads.
std::atomic<bool> setup_ran{false};

// Gives null when the payload is bytes instead of JSON. The pointer leads into inv, so it must not
// be used after inv has been moved away.
const json* args_of(const kestrel::Invocation& inv) { return std::get_if<json>(&inv.payload); }

json monitor_json(const kestrel::Monitor& m) {
    return json{{"name", m.name ? json(*m.name) : json(nullptr)},
                {"x", m.position.x},
                {"y", m.position.y},
                {"width", m.size.width},
                {"height", m.size.height},
                {"scale", m.scale_factor}};
}

// Takes the invocation by value, since the coroutine goes on after handle has returned and its
// frame must own the payload and the responder. The payload has to be JSON, which handle checks
// before spawning.
kestrel::Task<void> window_query(kestrel::Invocation inv) {
    // The calling window unless the page names another.
    auto label = std::get<json>(inv.payload).value("label", inv.window_label);
    auto window = inv.app.get_window(label);
    if (!window) {
        inv.responder.reject("no window " + label);
        co_return;
    }
    // The queries are awaited one after another, so the values are not one snapshot: a window
    // moving meanwhile can report its position and monitor from different moments.
    auto visible = co_await window->is_visible();
    auto fullscreen = co_await window->is_fullscreen();
    auto focused = co_await window->is_focused();
    auto position = co_await window->outer_position();
    auto size = co_await window->outer_size();
    auto scale = co_await window->scale_factor();
    auto monitor = co_await window->current_monitor();
    // A failed monitor query and a window on no monitor are different cases: the first rejects the
    // call, the second is a good result around an empty optional and is sent as null.
    if (!visible || !fullscreen || !focused || !position || !size || !scale || !monitor) {
        inv.responder.reject("a window query failed");
        co_return;
    }
    inv.responder.resolve(json{{"label", window->label()},
                               {"visible", *visible},
                               {"fullscreen", *fullscreen},
                               {"focused", *focused},
                               {"x", position->x},
                               {"y", position->y},
                               {"width", size->width},
                               {"height", size->height},
                               {"scale", *scale},
                               {"monitor", monitor->has_value() ? monitor_json(**monitor) : json(nullptr)}});
}

kestrel::Task<void> monitors(kestrel::Invocation inv) {
    auto& core = inv.app.core();
    auto all = co_await core.available_monitors();
    auto primary = co_await core.primary_monitor();
    // Having no primary monitor is not an error either and is answered with null. If both queries
    // failed, the message of the first is used.
    if (!all || !primary) {
        inv.responder.reject(!all ? all.message() : primary.message());
        co_return;
    }
    json list = json::array();
    for (const auto& m : *all) list.push_back(monitor_json(m));
    inv.responder.resolve(json{{"all", list}, {"primary", primary->has_value() ? monitor_json(**primary) : json()}});
}

// Position and size are read from a two-element array, such as [10, 20]. Positions are signed, as
// a monitor left of the primary one can have negative coordinates. A value of the wrong shape
// makes the JSON library throw, and the exception passes out through handle; an unknown action is
// an ordinary error.
kestrel::Result<void> window_request(const kestrel::WindowPtr& w, const std::string& action, const json& value) {
    if (action == "set_position") return w->set_position({value.at(0).get<int>(), value.at(1).get<int>()});
    if (action == "set_size") return w->set_size({value.at(0).get<unsigned>(), value.at(1).get<unsigned>()});
    if (action == "set_fullscreen") return w->set_fullscreen(value.get<bool>());
    if (action == "set_decorations") return w->set_decorations(value.get<bool>());
    if (action == "set_always_on_top") return w->set_always_on_top(value.get<bool>());
    if (action == "set_minimizable") return w->set_minimizable(value.get<bool>());
    if (action == "set_closable") return w->set_closable(value.get<bool>());
    if (action == "show") return w->show();
    if (action == "set_focus") return w->set_focus();
    return kestrel::make_error("unknown action " + action);
}

// Awaiting the sleep suspends the coroutine without holding its thread, so a call with a delay of
// 50 ms may be answered after a later one with 10. The dereference relies on handle having turned
// away byte payloads.
kestrel::Task<void> slow_echo(kestrel::Invocation inv) {
    json args = *args_of(inv);
    co_await kestrel::sleep_for(std::chrono::milliseconds(args.value("delay_ms", 0)));
    inv.responder.resolve(args);
}

// Returns true for a command it has taken, even when it rejects the call, and false for a name it
// doesn't know. cmd and args point into inv, so a branch that moves inv into a task has to be done
// with both of them and return at once.
bool handle(kestrel::Invocation& inv) {
    auto& rt = kestrel::Runtime::get();
    const std::string& cmd = inv.command;
    const json* args = args_of(inv);
    if (cmd == "echo") {
        inv.responder.resolve(args ? *args : json(nullptr));
        return true;
    }
    if (cmd == "echo_raw") {
        inv.responder.resolve(json{{"raw", inv.raw_json}, {"page", inv.page_url}, {"window", inv.window_label}});
        return true;
    }
    // This command takes bytes, for which args is null, so it has to come before the check for
    // JSON arguments below.
    if (cmd == "echo_bytes") {
        const auto* bytes = std::get_if<kestrel::Bytes>(&inv.payload);
        if (!bytes) {
            inv.responder.reject("expected bytes");
        } else {
            inv.responder.resolve(json(*bytes));
        }
        return true;
    }
    // From here on args is not null and the branches below can dereference it. A byte payload is
    // rejected here even for a command name that no branch knows.
    if (!args && cmd != "echo_bytes") {
        inv.responder.reject("expected an object of arguments");
        return true;
    }
    if (cmd == "window_query") {
        rt.spawn(window_query(std::move(inv)));
        return true;
    }
    if (cmd == "monitors") {
        rt.spawn(monitors(std::move(inv)));
        return true;
    }
    // The setters give their Result at once, so this runs without a task, unlike window_query,
    // which has to await its answers.
    if (cmd == "window_request") {
        auto w = inv.app.get_window(args->value("label", inv.window_label));
        if (!w) {
            inv.responder.reject("no such window");
            return true;
        }
        auto r = window_request(w, args->value("action", ""), args->value("value", json(nullptr)));
        if (r) {
            inv.responder.resolve(json(nullptr));
        } else {
            inv.responder.reject(r.message());
        }
        return true;
    }
    // The lambda coroutines here and below capture nothing and get what they need as parameters.
    // Parameters are kept in the coroutine frame, whereas captures live in the lambda object, a
    // temporary that is gone once spawn's statement ends, while the task may still run.
    if (cmd == "emit_event" || cmd == "emit_to") {
        // From a task, like the program's background loops.
        rt.spawn([](kestrel::Invocation inv) -> kestrel::Task<void> {
            const json& a = std::get<json>(inv.payload);
            auto event = a.value("event", std::string());
            // One task serves both commands, and the name that was moved along with the payload
            // tells them apart.
            auto r = inv.command == "emit_event"
                         ? inv.app.emit(event, a.value("payload", json(nullptr)))
                         : inv.app.emit_to(a.value("target", std::string()), event, a.value("payload", json(nullptr)));
            if (r) {
                inv.responder.resolve(json(nullptr));
            } else {
                inv.responder.reject(r.message());
            }
            co_return;
        }(std::move(inv)));
        return true;
    }
    if (cmd == "slow_echo") {
        rt.spawn(slow_echo(std::move(inv)));
        return true;
    }
    // The promise on the page can settle only once, so at most one of the two values reaches the
    // caller.
    if (cmd == "answer_twice") {
        inv.responder.resolve(json("first"));
        inv.responder.resolve(json("second"));
        return true;
    }
    // The command counts as taken, but neither resolve nor reject is called; the invocation is
    // destroyed with the coroutine.
    if (cmd == "drop_answer") {
        rt.spawn([](kestrel::Invocation inv) -> kestrel::Task<void> {
            (void)inv;  // goes out of scope unanswered
            co_return;
        }(std::move(inv)));
        return true;
    }
    // The exception leaves handle before any answer is given or a result returned, so dealing with
    // it falls to the caller.
    if (cmd == "throw") throw std::runtime_error("demo handler failure");
    if (cmd == "send_channel") {
        // A missing or malformed channel argument comes back as an error and is passed on as a
        // rejection.
        auto channel = kestrel::Channel::from_arg(inv, args->value("channel", json(nullptr)));
        if (!channel) {
            inv.responder.reject(channel.message());
            return true;
        }
        int n = args->value("count", 0);
        // Sends the indexes in order and answers only after the last one: a count of 3 sends 0, 1
        // and 2, then resolves with 3. A count of 0 sends nothing and resolves with 0. The first
        // failed send ends the loop with a rejection.
        rt.spawn([](kestrel::Channel channel, int n, kestrel::Responder r) -> kestrel::Task<void> {
            for (int i = 0; i < n; ++i) {
                auto sent = channel.send(json{{"index", i}});
                if (!sent) {
                    r.reject(sent.message());
                    co_return;
                }
            }
            r.resolve(json(n));
        }(std::move(*channel), n, std::move(inv.responder)));
        return true;
    }
    if (cmd == "setup_state") {
        inv.responder.resolve(json{{"setup_ran", setup_ran.load()},
                                   {"resource_dir", inv.app.core().resource_dir().string()},
                                   {"local_data_dir", inv.app.core().local_data_dir().string()}});
        return true;
    }
    // The page can't read the environment, so it asks here. An unset variable gives an empty
    // string, which keeps the page open.
    if (cmd == "self_quit_mode") {
        const char* mode = std::getenv("DEMO_SELF_QUIT");
        inv.responder.resolve(json(mode ? mode : ""));
        return true;
    }
    // The page may choose label and title, while address and size are fixed. The answer is the
    // label, which later calls such as close_window need to find the window again.
    if (cmd == "create_window") {
        rt.spawn([](kestrel::Invocation inv) -> kestrel::Task<void> {
            const json& a = std::get<json>(inv.payload);
            kestrel::WindowOptions options;
            options.label = a.value("label", std::string("second"));
            options.title = a.value("title", std::string("Second Window"));
            options.url = "second.html";
            options.inner_size = {400, 300};
            auto w = co_await inv.app.core().create_window(options);
            if (w) {
                inv.responder.resolve(json((*w)->label()));
            } else {
                inv.responder.reject(w.message());
            }
        }(std::move(inv)));
        return true;
    }
    // Unlike window_request, an absent label does not fall back to the calling window but is
    // looked up as an empty string.
    if (cmd == "close_window") {
        auto w = inv.app.get_window(args->value("label", std::string()));
        if (!w) {
            inv.responder.reject("no such window");
            return true;
        }
        auto r = w->close();
        if (r) {
            inv.responder.resolve(json(nullptr));
        } else {
            inv.responder.reject(r.message());
        }
        return true;
    }
    if (cmd == "close_then_use") {
        // Holds the window across its closing, then asks it for things.
        rt.spawn([](kestrel::Invocation inv) -> kestrel::Task<void> {
            auto label = std::get<json>(inv.payload).value("label", std::string());
            auto w = inv.app.get_window(label);
            if (!w) {
                inv.responder.reject("no such window");
                co_return;
            }
            auto closing = w->close();
            if (!closing) {
                inv.responder.reject(closing.message());
                co_return;
            }
            // Closing is not taken to be finished when close() returns: the loop looks for the
            // label every 10 ms, at most 200 times, so it waits about two seconds. The pointer w
            // keeps the window object usable meanwhile.
            for (int i = 0; i < 200 && inv.app.get_window(label); ++i)
                co_await kestrel::sleep_for(std::chrono::milliseconds(10));
            // Looked up once more, since the loop also ends when its tries run out.
            bool gone = !inv.app.get_window(label);
            // Failures are expected here, so both outcomes are reported as text in a normal answer
            // instead of rejecting the call.
            auto request = w->set_fullscreen(true);
            auto query = co_await w->is_visible();
            inv.responder.resolve(json{{"gone", gone},
                                       {"request", request ? "ok" : request.message()},
                                       {"query", query ? "ok" : query.message()}});
        }(std::move(inv)));
        return true;
    }
    if (cmd == "quit") {
        // The answer goes out before exit is called, because the application may stop serving
        // pages after that.
        inv.responder.resolve(json(nullptr));
        inv.app.core().exit(args ? args->value("status", 0) : 0);
        return true;
    }
    return false;
}

// The plugin sees its commands without the prefix: "plugin:demo|ping" arrives as "ping". main also
// grants "plugin:demo|missing", which has no branch here and so gets false: a command that is
// permitted but unknown.
bool handle_demo_plugin(kestrel::Invocation& inv) {
    if (inv.command == "ping") {
        inv.responder.resolve(json("pong"));
        return true;
    }
    if (inv.command == "secret") {
        inv.responder.resolve(json("secret"));
        return true;
    }
    return false;
}

// The page and this scheme are different origins, so both answers carry
// Access-Control-Allow-Origin; without it, fetch would fail on the page.
void serve_demo_scheme(const kestrel::SchemeRequest& request, kestrel::SchemeResponder responder) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (request.uri.rfind("demo://localhost/report?", 0) == 0) {
        kestrel::progress_out("[Demo] page report " + request.uri.substr(request.uri.find('?') + 1));
        responder.respond(kestrel::SchemeResponse{204, {{"Access-Control-Allow-Origin", "*"}}, {}});
        return;
    }
    int status = 200;
    auto q = request.uri.find("status=");
    // The 7 skips the length of "status=". atoi stops at the first character that is not a digit,
    // so "status=404&x=1" gives 404; with no number after the sign it gives 0.
    if (q != std::string::npos) status = std::atoi(request.uri.c_str() + q + 7);
    std::string page = request.page_url;
    bool local = request.page_is_local;
    // Answered from another thread: the framework hands the answer to WebKit on the GUI thread.
    boost::asio::post(kestrel::Runtime::get().blocking_pool(), [=] {
        // The job captures by copy, including the request behind the reference, so it does not
        // depend on anything of the caller's once this function has returned.
        std::string body = "demo body for " + request.uri;
        // The second header stands before the first, so a test can tell kept order from sorted
        // order. Expose-Headers is needed for the page's script to read the X- headers across
        // origins.
        responder.respond(kestrel::SchemeResponse{status,
                                                  {{"Content-Type", "text/plain"},
                                                   {"X-Demo-Second", "2"},
                                                   {"X-Demo-First", "1"},
                                                   {"Access-Control-Allow-Origin", "*"},
                                                   {"Access-Control-Expose-Headers", "*"},
                                                   {"X-Page-Local", local ? "yes" : "no"},
                                                   {"X-Page-Url", page}},
                                                  kestrel::Bytes(body.begin(), body.end())});
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a pipe whose reader is gone then fails with an error instead of ending the
    // process, so this comes before any output.
    kestrel::ignore_sigpipe();
    if (!kestrel::init_logging()) return 1;

    kestrel::Context context;
    context.info = {"Kestrel Demo", "0.1.0", "dev.kestrel.demo"};
    kestrel::WindowOptions main_window;
    main_window.title = "Kestrel Demo";
    main_window.inner_size = {900, 700};
    main_window.min_inner_size = kestrel::LogicalSize{400, 300};
    main_window.center = true;
    // No label is set, yet demo.js and the setup callback both look for "main", so they rely on
    // the default label.
    context.windows.push_back(main_window);
    // connect-src has to name demo: or the page's fetch of its report would be blocked.
    context.content_security_policy = "default-src 'self'; script-src 'self'; connect-src 'self' demo:";
    context.assets = demo_assets();
    // The framework's tests take the window to remote pages.
    context.navigate_anywhere_under_automation = true;
    // Only plugin commands are listed. The app's own, such as echo, need no grant when a local
    // page calls them.
    context.capabilities.local_commands = {"plugin:event|listen",  "plugin:event|unlisten", "plugin:event|emit",
                                           "plugin:event|emit_to", "plugin:demo|ping",      "plugin:demo|secret",
                                           "plugin:demo|missing"};
    // Both remote lists stay untouched without the variable. With it, pages of that origin can
    // listen and ping, but emit and secret remain for local pages.
    if (const char* remote = std::getenv("DEMO_REMOTE_ORIGIN")) {
        context.capabilities.remote_origins = {remote};
        context.capabilities.remote_commands = {"plugin:event|listen", "plugin:event|unlisten", "plugin:demo|ping"};
    }
    if (const char* dev = std::getenv("DEMO_DEV_URL")) context.dev_url = dev;

    kestrel::Builder builder;
    builder.options(kestrel::parse_run_options(argc, argv))
        .register_uri_scheme("demo", serve_demo_scheme)
        .plugin(kestrel::Plugin{"demo", handle_demo_plugin})
        .invoke_handler(handle)
        .setup([](kestrel::AppHandle app) -> kestrel::Result<void> {
            // Set before anything else in setup, so the flag is true even if a later step fails.
            setup_ran = true;
            app.core().listen("page-said",
                              [](const std::string& payload) { kestrel::progress_out("[Demo] page said " + payload); });
            kestrel::progress_out("[Demo] setup ran; main window " +
                                  std::string(app.get_window("main") ? "exists" : "missing"));
            return kestrel::success();
        });
    // The context is moved into the application and must not be used after this line. A failed
    // build is reported on stderr and ends the program with status 1.
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "failed to build the application: %s\n", app.message().c_str());
        return 1;
    }
    // run returns only when the application is over; its status is printed and also becomes the
    // exit status of the process, so a test can check either.
    int status = app->run();
    kestrel::progress_out("[Demo] exiting with status " + std::to_string(status));
    return status;
}
