#include "lsp/private_folder.hpp"

#include "lsp/protocol.hpp"
#include "lib/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace talvoro::lsp {

namespace {

kestrel::Error not_private(const std::filesystem::path& dir) {
    return kestrel::make_error(quote_text(text::utf8_lossy(dir.string())) +
                               " is not a folder of this user with mode 0700");
}

int open_no_follow(const std::filesystem::path& dir) {
    return ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

kestrel::Result<void> ensure_private_folder(const std::filesystem::path& dir) {
    bool created = false;
    int fd = open_no_follow(dir);
    if (fd < 0 && errno == ENOENT) {
        if (dir.has_parent_path()) {
            std::error_code ec;
            std::filesystem::create_directories(dir.parent_path(), ec);
            if (ec) return kestrel::make_error(os_error_text(ec.value()));
        }
        if (::mkdir(dir.c_str(), 0700) == 0) {
            created = true;
        } else if (errno != EEXIST) {
            return kestrel::make_error(os_error_text(errno));
        }
        fd = open_no_follow(dir);
    }
    if (fd < 0) {
        // A link or a file at that place is someone else's business, not a folder of ours.
        if (errno == ELOOP || errno == ENOTDIR) return not_private(dir);
        return kestrel::make_error(os_error_text(errno));
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
    // Our own new folder may have lost bits to the file-mode mask.
    if (ok && created && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0 && ::fstat(fd, &st) == 0;
    ok = ok && (st.st_mode & 07777) == 0700;
    ::close(fd);
    if (!ok) return not_private(dir);
    return kestrel::success();
}

}  // namespace talvoro::lsp
