#pragma once
// Captures what the whole process writes to standard output or standard error (any thread, any writer) while
// the object lives, so tests can read progress lines that background tasks print.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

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
        restore();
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
                  std::chrono::milliseconds timeout = std::chrono::seconds(15)) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (occurrences(needle) >= count) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Puts the real stream back early; what was captured stays readable.
    void restore() {
        if (saved_ < 0) return;
        flush();
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }

    // Whole lines written so far.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::size_t count_lines(const std::string& line) const {
        std::size_t n = 0;
        for (auto& l : lines()) n += l == line;
        return n;
    }
    // Waits, with a bound, until `line` stands as a whole line `times` times.
    bool wait_for_line(const std::string& line, std::size_t times = 1,
                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (count_lines(line) < times) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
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

// Standard output, the stream the progress lines go to.
struct StdoutCapture : OutputCapture {
    StdoutCapture() : OutputCapture(1) {}
};

}  // namespace talvoro::testing
