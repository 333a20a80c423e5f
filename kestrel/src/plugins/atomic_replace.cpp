/*
 * Builds the replacement under a temporary name beside the target and renames it into place as the
 * last step that can fail. Contents, mode bits and flush must all come before the rename, so the
 * target's name never leads to a half-written file. Once the temporary exists, errors go through
 * one local helper that reports, closes and unlinks.
 */
#include "atomic_replace.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kestrel {

namespace {

std::string errno_text(const char* what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// write may take fewer bytes than asked: with 10 bytes and a first write of 4, the loop goes on
// with data + 4 and size 6. On false, errno still holds the cause for errno_text.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Result<void> atomic_replace(const std::filesystem::path& target, std::span<const std::uint8_t> contents) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return make_error(errno_text("cannot read", target));
    if (!S_ISREG(st.st_mode)) return make_error(target.string() + " is not a regular file");

    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // rename cannot cross file systems, hence the target's own folder.
    std::string pattern = (dir / ("." + target.filename().string() + ".update-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return make_error(errno_text("cannot create a file in", dir));
    std::filesystem::path temp(name.data());

    auto fail = [&](const char* what, const std::filesystem::path& path) -> Result<void> {
        // The message comes first, because close and unlink may overwrite errno.
        std::string message = errno_text(what, path);
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return make_error(message);
    };
    if (!write_all(fd, contents.data(), contents.size())) return fail("cannot write", temp);
    // mkostemp creates the file with mode 0600, so the old mode must be copied over.
    if (::fchmod(fd, st.st_mode & 07777) != 0) return fail("cannot set the permissions of", temp);
    if (::fsync(fd) != 0) return fail("cannot flush", temp);
    int closing = fd;
    // Cleared before the close, so that fail does not close the same descriptor twice.
    fd = -1;
    if (::close(closing) != 0) return fail("cannot write", temp);
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace", target);

    // The rename itself is durable only once the folder is flushed.
    int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd >= 0) {
        ::fsync(dir_fd);
        ::close(dir_fd);
    }
    return success();
}

}  // namespace kestrel
