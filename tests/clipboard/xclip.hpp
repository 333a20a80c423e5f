#pragma once
// xclip as the clipboard's owner in tests: started in the foreground so that its process id is ours to kill.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace talvoro::testing {

// What `xclip -o` prints for the clipboard, and whether it found text at all.
struct XclipOutput {
    bool ok = false;
    std::string text;
};
inline XclipOutput xclip_output(const std::string& target = "") {
    XclipOutput r;
    std::string command = "xclip -selection clipboard -o";
    if (!target.empty()) command += " -t " + target;
    command += " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.text.append(buf, n);
        int status = pclose(p);
        r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return r;
}

class XclipOwner {
public:
    // Puts `text` on the CLIPBOARD selection under `target`; returns once xclip has read all of it.
    explicit XclipOwner(const std::string& text, const std::string& target = "UTF8_STRING") {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {"xclip", "-selection", "clipboard", "-i", "-quiet", "-t", target};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        int rc = posix_spawnp(&pid_, "xclip", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (rc != 0) {
            close(fds[1]);
            throw std::runtime_error("cannot start xclip");
        }
        std::size_t done = 0;
        while (done < text.size()) {
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += std::size_t(n);
        }
        close(fds[1]);
        wait_until_served(text, target);
    }
    ~XclipOwner() { kill_now(); }
    XclipOwner(const XclipOwner&) = delete;
    XclipOwner& operator=(const XclipOwner&) = delete;

    // Kills xclip by its process id and reaps it; the X server then drops it as the owner.
    void kill_now() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // xclip takes the selection only after reading all its input: poll, with a bound, until it serves the text.
    static void wait_until_served(const std::string& text, const std::string& target) {
        for (int i = 0; i < 250; ++i) {
            auto out = xclip_output(target);
            if (out.ok && out.text == text) return;
            usleep(20000);
        }
        ADD_FAILURE() << "xclip did not take the clipboard";
    }

private:
    pid_t pid_ = -1;
};

}  // namespace talvoro::testing
