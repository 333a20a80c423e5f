// A page's awaited command call through kestrel (bridge, dispatch, responder, reply) against WebKit's bare
// script-message round trip with a handler that answers at once, measured side by side in one run: rounds of
// N sequential awaited calls in each, the order of the three rotating from round to round. Two kestrel calls: a
// trivial command answered by the handler itself, and `is_idle_monitoring_active` through the program's real
// dispatcher (its own task, argument decoding, the answer from a worker thread). Also the time from process start
// to the page's load event, for this program and, when it is found, for talvoro-proctor itself.
//
//   ipc_roundtrip [--calls N] [--rounds R] [--program PATH|none]   (inside the private desktop)
//
// The log lines of every call are written as the program writes them, to /dev/null here; the report goes to the
// original standard output. Exit status 0 when the ratio meets its goal.

#include "lib/dispatcher.hpp"

#include <kestrel/app.hpp>
#include <kestrel/log.hpp>

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

using nlohmann::json;

constexpr double goal_ratio = 1.3;

int report_fd = STDOUT_FILENO;

void report(const std::string& line) {
    std::string out = line + "\n";
    (void)!::write(report_fd, out.data(), out.size());
}

std::string fixed(double v, int digits = 3) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Seconds since boot, on the clock /proc's start times are counted on.
double boot_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_BOOTTIME, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// When this process started, in seconds since boot (field 22 of /proc/self/stat, in clock ticks).
double process_start_seconds() {
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) {
        if (i == 22) return std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    return 0;
}

const char* index_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>IPC round trip</title></head>
<body><p>kestrel round trips</p><script type="module" src="bench.js"></script></body></html>
)";

// Runs a round when asked and reports the page's own measurement.
const char* bench_js = R"(import { invoke, listen } from "./__kestrel/api.js";
window.addEventListener("load", () => { invoke("bench_loaded"); });
listen("bench-run", async (e) => {
    const n = e.payload.calls;
    const command = e.payload.command;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await invoke(command);
    const ms = performance.now() - t0;
    await invoke("bench_result", { ms: ms });
}).then(() => invoke("bench_ready"));
)";

// The same loop over a bare script-message handler.
const char* raw_html = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>raw round trips</title><script>
window.runRaw = async (n) => {
    const post = window.webkit.messageHandlers.raw;
    const t0 = performance.now();
    for (let i = 0; i < n; i++) await post.postMessage({ cmd: "bench_ping" });
    return performance.now() - t0;
};
</script></head><body><p>raw round trips</p></body></html>
)";

std::shared_ptr<const kestrel::Assets> bench_assets() {
    auto assets = std::make_shared<kestrel::MemoryAssets>();
    assets->add("index.html", index_html).add("bench.js", bench_js);
    return assets;
}

struct Options {
    int calls = 2000;
    int rounds = 5;
    std::string program;  // empty: look beside this program; "none": skip
};

Options parse_options(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--calls" && i + 1 < argc)
            o.calls = std::max(1, std::atoi(argv[++i]));
        else if (a == "--rounds" && i + 1 < argc)
            o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--program" && i + 1 < argc)
            o.program = argv[++i];
    }
    return o;
}

// ---- the bare WebKit view ------------------------------------------------------------------------------------

struct RawView {
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    bool loaded = false;
};

gboolean on_raw_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
    // Answered at once, in the message's own context: the fastest a reply can be made.
    JSCValue* answer = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_raw_load(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<RawView*>(data)->loaded = true;
}

void make_raw_view(RawView& raw) {
    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "raw", nullptr);
    g_signal_connect(manager, "script-message-with-reply-received::raw", G_CALLBACK(on_raw_message), nullptr);
    raw.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager, nullptr));
    g_object_unref(manager);
    raw.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(raw.window), 400, 300);
    gtk_container_add(GTK_CONTAINER(raw.window), GTK_WIDGET(raw.view));
    g_signal_connect(raw.view, "load-changed", G_CALLBACK(on_raw_load), &raw);
    webkit_web_view_load_html(raw.view, raw_html, "http://raw.invalid/");
    gtk_widget_show_all(raw.window);
}

// ---- the run ------------------------------------------------------------------------------------------------

// The three sides of a round.
enum Side { ping_side, real_side, raw_side, side_count };
const char* const side_command[] = {"bench_ping", "is_idle_monitoring_active", nullptr};

// GUI thread only.
struct Bench {
    Options options;
    kestrel::AppHandle app;
    RawView raw;
    double process_start = 0;
    std::optional<double> start_to_load_ms;
    bool kestrel_ready = false;
    bool started = false;
    int round = -1;  // -1: warm-up
    int step = 0;    // which of the round's three runs comes next
    Side running = ping_side;
    std::vector<double> ms[side_count];

    int calls() const { return round < 0 ? std::min(200, options.calls) : options.calls; }

    void maybe_start() {
        if (started || !kestrel_ready || !raw.loaded || !start_to_load_ms) return;
        started = true;
        next();
    }

    void next() {
        if (step == side_count) {
            step = 0;
            ++round;
        }
        if (round >= options.rounds) return finish();
        // The order rotates from round to round, so each side goes first as often as the others.
        running = static_cast<Side>((step + std::max(round, 0)) % side_count);
        ++step;
        if (running == raw_side) {
            run_raw();
        } else {
            (void)app.emit("bench-run", json{{"calls", calls()}, {"command", side_command[running]}});
        }
    }

    void record(double run_ms) {
        if (round >= 0) ms[running].push_back(run_ms);
        next();
    }

    void run_raw() {
        GVariantDict args;
        g_variant_dict_init(&args, nullptr);
        g_variant_dict_insert(&args, "n", "i", calls());
        webkit_web_view_call_async_javascript_function(
            raw.view, "return await window.runRaw(n);", -1, g_variant_dict_end(&args), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* self = static_cast<Bench*>(data);
                GError* error = nullptr;
                JSCValue* value =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (!value) {
                    report(std::string("raw round failed: ") + (error ? error->message : "?"));
                    if (error) g_error_free(error);
                    self->app.core().exit(2);
                    return;
                }
                double ms = jsc_value_to_double(value);
                g_object_unref(value);
                self->record(ms);
            },
            this);
    }

    void finish();
};

Bench* bench = nullptr;

// talvoro-proctor's own start to its page's load, from its debug log line; -1 when it cannot be measured.
double program_start_to_load_ms(const std::string& program) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "SPDLOG_LEVEL=", 13) != 0 && std::strncmp(*e, "NO_COLOR=", 9) != 0)
            env_text.emplace_back(*e);
    }
    env_text.emplace_back("SPDLOG_LEVEL=info,kestrel=debug");
    env_text.emplace_back("NO_COLOR=1");
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    if (rc != 0) {
        close(pipe_fds[0]);
        return -1;
    }
    const std::string wanted = "window `main` loaded kestrel://localhost/index.html";
    std::string seen;
    double ms = -1;
    char buf[4096];
    for (;;) {
        pollfd p{pipe_fds[0], POLLIN, 0};
        if (poll(&p, 1, 30000) <= 0) break;
        ssize_t n = read(pipe_fds[0], buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(wanted) != std::string::npos) {
            timespec t1{};
            clock_gettime(CLOCK_MONOTONIC, &t1);
            ms = (t1.tv_sec - t0.tv_sec) * 1e3 + (t1.tv_nsec - t0.tv_nsec) / 1e6;
            break;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_fds[0]);
    return ms;
}

void Bench::finish() {
    double ping = median(ms[ping_side]) / options.calls;
    double real = median(ms[real_side]) / options.calls;
    double r = median(ms[raw_side]) / options.calls;
    double ping_ratio = r > 0 ? ping / r : 0;
    double real_ratio = r > 0 ? real / r : 0;
    auto verdict = [](double ratio) {
        return " (goal at most " + fixed(goal_ratio, 1) + ")" + (ratio <= goal_ratio ? "" : "  MISSED");
    };
    report("ipc_roundtrip: " + std::to_string(options.calls) + " sequential awaited calls, " +
           std::to_string(options.rounds) + " rounds, medians");
    report("  kestrel invoke of a trivial command (bridge, handler, reply):     " + fixed(ping * 1000, 1) +
           " us per call");
    report("  kestrel invoke of is_idle_monitoring_active (real dispatcher):    " + fixed(real * 1000, 1) +
           " us per call");
    report("  bare WebKit script message with reply:                            " + fixed(r * 1000, 1) +
           " us per call");
    report("  ratio trivial / bare: " + fixed(ping_ratio, 2) + verdict(ping_ratio));
    report("  ratio is_idle_monitoring_active / bare: " + fixed(real_ratio, 2) + verdict(real_ratio));
    std::string rounds = "  rounds (ms, trivial / real / bare):";
    for (std::size_t i = 0; i < ms[ping_side].size() && i < ms[real_side].size() && i < ms[raw_side].size(); ++i) {
        rounds += " " + fixed(ms[ping_side][i], 0) + "/" + fixed(ms[real_side][i], 0) + "/" + fixed(ms[raw_side][i], 0);
    }
    report(rounds);
    report("  process start to the page's load event (this program): " + fixed(*start_to_load_ms, 0) + " ms");
    app.core().exit(ping_ratio <= goal_ratio && real_ratio <= goal_ratio ? 0 : 1);
}

bool handle(kestrel::Invocation& inv) {
    const std::string& cmd = inv.command;
    if (cmd == "bench_ping") {
        inv.responder.resolve(json(nullptr));
        return true;
    }
    if (cmd == "bench_loaded") {
        // Arrives a fraction of a millisecond after the load event.
        bench->start_to_load_ms = (boot_seconds() - bench->process_start) * 1000;
        inv.responder.resolve(json(nullptr));
        bench->maybe_start();
        return true;
    }
    if (cmd == "bench_ready") {
        bench->kestrel_ready = true;
        inv.responder.resolve(json(nullptr));
        bench->maybe_start();
        return true;
    }
    if (cmd == "bench_result") {
        double ms = std::get<json>(inv.payload).value("ms", 0.0);
        inv.responder.resolve(json(nullptr));
        bench->record(ms);
        return true;
    }
    // Everything else goes to the program's own dispatcher, as in talvoro-proctor.
    return talvoro::dispatch(inv);
}

gboolean poll_raw_loaded(gpointer) {
    if (!bench->raw.loaded) return G_SOURCE_CONTINUE;
    bench->maybe_start();
    return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
    double process_start = process_start_seconds();
    kestrel::ignore_sigpipe();
    Options options = parse_options(argc, argv);

    // The calls' log lines are written as usual, to /dev/null; the report keeps the original output.
    report_fd = dup(STDOUT_FILENO);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, STDOUT_FILENO);
    close(null_fd);
    if (!kestrel::init_logging()) return 2;

    kestrel::Context context;
    context.info = {"IPC Round Trip", "0.1.0", "dev.kestrel.ipc-roundtrip"};
    kestrel::WindowOptions window;
    window.title = "IPC round trip";
    window.inner_size = {400, 300};
    context.windows.push_back(window);
    context.content_security_policy = "default-src 'self'; script-src 'self'";
    context.assets = bench_assets();
    context.capabilities.local_commands = {"plugin:event|listen", "plugin:event|unlisten"};

    Bench state;
    state.options = options;
    state.process_start = process_start;
    bench = &state;

    kestrel::Builder builder;
    builder.invoke_handler(handle).setup([](kestrel::AppHandle app) -> kestrel::Result<void> {
        bench->app = app;
        make_raw_view(bench->raw);
        g_timeout_add(20, poll_raw_loaded, nullptr);
        return kestrel::success();
    });
    auto app = builder.build(std::move(context));
    if (!app) {
        report("failed to build the application: " + app.message());
        return 2;
    }
    int status = app->run();
    if (state.raw.window) gtk_widget_destroy(state.raw.window);

    std::string program = options.program;
    if (program.empty()) {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = 0;
            std::string dir = self;
            dir = dir.substr(0, dir.rfind('/'));
            program = dir + "/../talvoro-proctor";
        }
    }
    if (status != 2 && program != "none" && access(program.c_str(), X_OK) == 0) {
        double ms = program_start_to_load_ms(program);
        if (ms >= 0) {
            report("  process start to the page's load (talvoro-proctor, as WebKit reports the load finished): " +
                   fixed(ms, 0) + " ms");
        } else {
            report("  talvoro-proctor: its page's load was not seen within 30 s");
        }
    }
    return status;
}
