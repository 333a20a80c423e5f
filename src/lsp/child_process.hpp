#pragma once
// A language server's child process: started with posix_spawn, its three standard streams on close-on-exec
// pipes (no later child inherits an end, so end of stream and broken pipe arrive as they should), the parent's
// ends wrapped for Asio. Releasing the handle kills the process if it still runs and reaps it.

#include <kestrel/result.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace talvoro::lsp {

struct SpawnRequest {
    std::string program;  // a path, or a bare name looked up on PATH
    std::vector<std::string> args;
    std::optional<std::string> working_dir;
    std::map<std::string, std::string> env;  // added to the inherited environment
};

class ChildProcess {
public:
    // Any thread. The error is the system's text, for example "No such file or directory (os error 2)".
    static kestrel::Result<std::unique_ptr<ChildProcess>> spawn(const SpawnRequest& request,
                                                                const boost::asio::any_io_executor& executor);

    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }

    // The parent's ends, each taken once (none the second time).
    std::optional<boost::asio::posix::stream_descriptor> take_stdin();
    std::optional<boost::asio::posix::stream_descriptor> take_stdout();
    std::optional<boost::asio::posix::stream_descriptor> take_stderr();

    // Any thread; does not wait. None while the process runs, else its exit status as text ("exit status: 1",
    // "signal: 9 (SIGKILL)"). An error when the system cannot tell.
    kestrel::Result<std::optional<std::string>> try_wait();

    // Any thread. SIGKILL if it still runs, then reaped (in the background when it does not end at once).
    void kill();

private:
    ChildProcess() = default;

    std::mutex mutex_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::optional<std::string> exit_status_;
    std::optional<boost::asio::posix::stream_descriptor> stdin_, stdout_, stderr_;
};

// "exit status: N", "signal: N (SIGNAME)", with " (core dumped)" when it dumped core.
std::string exit_status_text(int wait_status);

}  // namespace talvoro::lsp
