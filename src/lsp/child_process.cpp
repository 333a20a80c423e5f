#include "lsp/child_process.hpp"

#include "lsp/protocol.hpp"
#include "lib/spawn_attributes.hpp"

#include <fmt/format.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace talvoro::lsp {

namespace {

struct Pipe {
    int read = -1;
    int write = -1;
    void close_both() {
        if (read >= 0) ::close(read);
        if (write >= 0) ::close(write);
        read = write = -1;
    }
};

int make_pipe(Pipe& p) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    p.read = fds[0];
    p.write = fds[1];
    return 0;
}

// The inherited environment with `extra` set on top.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        std::string key(entry.substr(0, eq));
        if (extra.count(key)) continue;
        out.emplace_back(entry);
    }
    for (const auto& [k, v] : extra) out.push_back(k + "=" + v);
    return out;
}

}  // namespace

std::string exit_status_text(int status) {
    if (WIFEXITED(status)) return fmt::format("exit status: {}", WEXITSTATUS(status));
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* abbrev = sigabbrev_np(sig);
        std::string text = abbrev ? fmt::format("signal: {} (SIG{})", sig, abbrev) : fmt::format("signal: {}", sig);
        if (WCOREDUMP(status)) text += " (core dumped)";
        return text;
    }
    return fmt::format("unknown wait status: {}", status);
}

kestrel::Result<std::unique_ptr<ChildProcess>> ChildProcess::spawn(const SpawnRequest& request,
                                                                   const boost::asio::any_io_executor& executor) {
    // A write to a server that has gone must fail with EPIPE, not end the program. The program ignores the
    // signal from the start; this covers any other host of this code (tests, tools).
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    Pipe in, out, err;
    for (Pipe* p : {&in, &out, &err}) {
        if (int e = make_pipe(*p)) {
            in.close_both();
            out.close_both();
            err.close_both();
            return kestrel::make_error(os_error_text(e));
        }
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the child's copies; every other end closes at exec.
    posix_spawn_file_actions_adddup2(&actions, in.read, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write, 2);
    if (request.working_dir) posix_spawn_file_actions_addchdir_np(&actions, request.working_dir->c_str());

    // Its own process group lets a stop take the helpers the server starts (tsserver, for one) with it.
    const SpawnAttributes attr(SpawnAttributes::Group::own);

    std::vector<std::string> argv_text;
    argv_text.push_back(request.program);
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text = environment_with(request.env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, attr.get(), argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in.read);
    ::close(out.write);
    ::close(err.write);
    if (rc != 0) {
        ::close(in.write);
        ::close(out.read);
        ::close(err.read);
        return kestrel::make_error(os_error_text(rc));
    }

    auto child = std::unique_ptr<ChildProcess>(new ChildProcess());
    child->pid_ = pid;
    child->stdin_.emplace(executor, in.write);
    child->stdout_.emplace(executor, out.read);
    child->stderr_.emplace(executor, err.read);
    return child;
}

ChildProcess::~ChildProcess() { kill(); }

std::optional<boost::asio::posix::stream_descriptor> ChildProcess::take_stdin() {
    std::lock_guard lock(mutex_);
    return std::exchange(stdin_, std::nullopt);
}

std::optional<boost::asio::posix::stream_descriptor> ChildProcess::take_stdout() {
    std::lock_guard lock(mutex_);
    return std::exchange(stdout_, std::nullopt);
}

std::optional<boost::asio::posix::stream_descriptor> ChildProcess::take_stderr() {
    std::lock_guard lock(mutex_);
    return std::exchange(stderr_, std::nullopt);
}

kestrel::Result<std::optional<std::string>> ChildProcess::try_wait() {
    std::lock_guard lock(mutex_);
    if (reaped_) return exit_status_;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r < 0) return kestrel::make_error(os_error_text(errno));
    if (r == 0) return std::optional<std::string>();
    reaped_ = true;
    exit_status_ = exit_status_text(status);
    return exit_status_;
}

void ChildProcess::kill() {
    std::lock_guard lock(mutex_);
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reaped_ = true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_) {
        exit_status_ = exit_status_text(status);
        return;
    }
    exit_status_ = exit_status_text(SIGKILL);  // a killed process's wait status is its signal number
    // Not gone yet (still being torn down): reap exactly this pid, so no zombie stays and no other child's
    // status is taken.
    std::thread([pid = pid_] {
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace talvoro::lsp
