#pragma once
// A real, harmless child process under a chosen name: a copy of `sleep` saved under that name and started,
// so the kernel reports the name (its first 15 bytes) as the process's command name.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

extern char** environ;

namespace talvoro::testing {

// `base` with this test process's id appended ("vscode-4242"), so test binaries running at the same time (or a
// real program of that name) never see each other's processes. At most 15 bytes for the bases used here.
inline std::string unique_name(const std::string& base) { return base + "-" + std::to_string(::getpid()); }

class NamedProcess {
public:
    explicit NamedProcess(const std::string& name) : name_(name.substr(0, 15)) {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() / ("talvoro-proc-" + std::to_string(::getpid()) + "-" + name);
        fs::create_directories(dir_);
        path_ = dir_ / name;
        fs::copy_file("/bin/sleep", path_, fs::copy_options::overwrite_existing);
        fs::permissions(path_, fs::perms::owner_all);
        std::string arg0 = name, arg1 = "300";
        char* argv[] = {arg0.data(), arg1.data(), nullptr};
        if (::posix_spawn(&pid_, path_.c_str(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        // The name is the child's only after its exec; wait for it, with a bound.
        for (int i = 0; i < 400 && pid_ > 0 && comm() != name_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    NamedProcess(const NamedProcess&) = delete;
    NamedProcess& operator=(const NamedProcess&) = delete;
    ~NamedProcess() {
        stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool running() const { return pid_ > 0 && comm() == name_; }
    pid_t pid() const { return pid_; }

    // Ends the process and reaps it, so it is gone from /proc when this returns.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    std::string comm() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
        std::string line;
        std::getline(in, line);
        return line;
    }

    std::string name_;
    std::filesystem::path dir_, path_;
    pid_t pid_ = -1;
};

}  // namespace talvoro::testing
