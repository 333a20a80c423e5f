#pragma once
// Captures what the whole process writes to standard output or standard error (any thread, any writer) while
// the object lives, so tests can read progress lines that background tasks print.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>

#include <unistd.h>

namespace talvoro::testing {

class OutputCapture {
public:
    // `fd` is 1 for standard output, 2 for standard error.
    explicit OutputCapture(int fd) : fd_(fd) {
        flush();
        file_ = std::tmpfile();
        if (!file_) throw std::runtime_error("tmpfile failed");
        saved_ = dup(fd_);
        dup2(fileno(file_), fd_);
    }
    ~OutputCapture() {
        std::string captured = echo_ ? text() : std::string();
        flush();
        dup2(saved_, fd_);
        close(saved_);
        std::fclose(file_);
        if (!captured.empty()) {
            [[maybe_unused]] auto n = write(fd_, captured.data(), captured.size());
        }
    }

    // Writes what was captured to the real stream when the capture ends (a failed test shows its output).
    void echo_when_done() { echo_ = true; }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        flush();
        std::string out;
        char buf[4096];
        off_t at = 0;
        for (;;) {
            ssize_t n = pread(fileno(file_), buf, sizeof buf, at);
            if (n <= 0) break;
            out.append(buf, std::size_t(n));
            at += n;
        }
        return out;
    }

    // Waits, with a bound, until the text holds `needle` `count` times.
    bool wait_for(const std::string& needle, std::size_t count = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (occurrences(needle) >= count) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::size_t occurrences(const std::string& needle) const {
        std::string t = text();
        std::size_t n = 0;
        for (auto at = t.find(needle); at != std::string::npos; at = t.find(needle, at + needle.size())) ++n;
        return n;
    }

private:
    static void flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
    }

    int fd_;
    int saved_ = -1;
    std::FILE* file_ = nullptr;
    bool echo_ = false;
};

}  // namespace talvoro::testing
