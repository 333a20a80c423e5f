#pragma once
// Redirects standard output (the progress lines) into a file for the life of the object; the text written
// so far can be read at any time, so a test can wait for a line with a bound.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace talvoro::testing {

class StdoutCapture {
public:
    StdoutCapture() {
        path_ = std::filesystem::temp_directory_path() / ("talvoro-stdout-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(counter()++));
        std::fflush(stdout);
        saved_ = ::dup(1);
        int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 1);
        ::close(fd);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    ~StdoutCapture() {
        restore();
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }

    std::string text() const {
        std::fflush(stdout);
        std::ifstream in(path_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(text());
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (auto& l : lines()) n += l == line;
        return n;
    }
    // Waits up to `timeout` until `line` has appeared `times` times.
    bool wait_for(const std::string& line, std::size_t times = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (count(line) < times) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
        saved_ = -1;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }
    std::filesystem::path path_;
    int saved_ = -1;
};

}  // namespace talvoro::testing
