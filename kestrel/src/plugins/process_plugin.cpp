/*
 * Restarts the program by starting a new copy of it while the current one exits.
 * ProcessImage::current records the path and arguments, and process_plugin keeps them in a state
 * shared by its two hooks. The restart command only sets a flag and asks the application to exit;
 * on_exit sees the flag and spawns the recorded image. An ordinary exit leaves the flag unset and
 * starts nothing.
 */
#include <kestrel/log.hpp>
#include <kestrel/plugins/process.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

extern char** environ;

namespace kestrel {

namespace {

// Starts the program anew, detached from this process's fate: it outlives us as soon as we exit.
Result<pid_t> spawn_image(const ProcessImage& image) {
    // The pointers refer to the strings in image.args, which must stay unchanged until posix_spawn
    // returns. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (const auto& a : image.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the standard streams go along; whatever else is still open belongs to this run.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, image.path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself, so rc is used here and not errno.
    if (rc != 0) return make_error(fmt::format("cannot start {}: {}", image.path.string(), std::strerror(rc)));
    return pid;
}

struct RestartState {
    ProcessImage image;
    std::atomic<bool> requested{false};
};

}  // namespace

// Call this while the program's file is still in place: once it is replaced or removed, Linux
// shows the link's target with " (deleted)" appended.
Result<ProcessImage> ProcessImage::current() {
    ProcessImage image;
    std::error_code ec;
    image.path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return make_error("cannot read /proc/self/exe: " + ec.message());
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && in.fail()) return make_error("cannot read /proc/self/cmdline");
    std::size_t start = 0;
    // Arguments are separated by null bytes and empty ones are kept: "prog", "--a" and an empty
    // string come back as three entries.
    while (start < all.size()) {
        std::size_t nul = all.find('\0', start);
        if (nul == std::string::npos) nul = all.size();
        image.args.push_back(all.substr(start, nul - start));
        start = nul + 1;
    }
    if (image.args.empty()) image.args.push_back(image.path.string());
    return image;
}

Plugin process_plugin(ProcessImage image) {
    auto state = std::make_shared<RestartState>();
    state->image = std::move(image);
    Plugin plugin;
    plugin.key = "process";
    plugin.handle = [state](Invocation& inv) -> bool {
        if (inv.command != "restart") return false;
        // Checked before anything is stopped, while the caller can still get an answer and the
        // program can go on running.
        if (::access(state->image.path.c_str(), X_OK) != 0) {
            inv.responder.reject(fmt::format("cannot restart: {} is not executable: {}", state->image.path.string(),
                                             std::strerror(errno)));
            return true;
        }
        // The flag must be set before exit is called, since on_exit reads it. The answer is also
        // sent before the exit.
        state->requested.store(true);
        logger("process")->info("restart requested: the program ends, then starts again");
        inv.responder.resolve(nlohmann::json(nullptr));
        inv.app.core().exit(0);
        return true;
    };
    plugin.on_exit = [state] {
        if (!state->requested.load()) return;
        auto pid = spawn_image(state->image);
        // By now the command has been answered, so a failed start can only be logged.
        if (!pid) {
            logger("process")->error("restart failed: {}", pid.message());
            return;
        }
        logger("process")->info("restarted as process {}", *pid);
        logger("process")->flush();
    };
    return plugin;
}

}  // namespace kestrel
