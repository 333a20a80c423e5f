#include "commands/evidence_files.hpp"

#include "commands/upload.hpp"
#include "lib/text.hpp"
#include "lib/uuid.hpp"
#include "lsp/private_folder.hpp"
#include "lsp/protocol.hpp"
#include "services/evidence_http/evidence_http.hpp"
#include "services/service_address/service_address.hpp"
#include "services/temp_folder/temp_folder.hpp"

#include <fmt/format.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace talvoro {

namespace evidence_files {

namespace {

using kestrel::make_error;

constexpr std::time_t kMaxAgeSeconds = 2'592'000;  // 30 days

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd& operator=(Fd&&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// The evidence folder when it exists and is private; the system's text when it cannot be opened, or the
// private-folder text when it is a link, not a folder, someone else's or open to others.
kestrel::Result<Fd> open_private_folder(const std::filesystem::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    const std::string refused =
        lsp::quote_text(text::utf8_lossy(dir.string())) + " is not a folder of this user with mode 0700";
    if (fd.get() < 0) {
        if (errno == ELOOP || errno == ENOTDIR) return make_error(refused);
        return make_error(lsp::os_error_text(errno));
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return make_error(lsp::os_error_text(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) return make_error(refused);
    return fd;
}

kestrel::Result<void> write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(lsp::os_error_text(errno));
        }
        done += static_cast<std::size_t>(n);
    }
    return kestrel::success();
}

kestrel::Result<std::vector<std::uint8_t>> read_evidence_file(const std::string& id) {
    auto dir = open_private_folder(folder());
    if (!dir) return dir.error();
    Fd fd(::openat(dir->get(), (id + ".dat").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return make_error(lsp::os_error_text(errno));
    std::vector<std::uint8_t> out;
    std::uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return make_error(lsp::os_error_text(errno));
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

bool earlier(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

std::filesystem::path folder() { return temp_folder::path() / temp_folder::kEvidenceFolder; }

bool is_uuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

kestrel::Task<Reply> save_evidence(std::shared_ptr<AppState> state, EvidenceData evidence) {
    std::string id = random_uuid();
    state->evidence_store->insert(id, evidence.data);
    const auto dir = folder();
    if (auto made = lsp::ensure_private_folder(dir); !made)
        co_return make_error(fmt::format("Failed to create evidence directory: {}", made.message()));
    auto opened = open_private_folder(dir);
    if (!opened) co_return make_error(fmt::format("Failed to create evidence directory: {}", opened.message()));
    Fd file(::openat(opened->get(), (id + ".dat").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) co_return make_error(fmt::format("Failed to save evidence: {}", lsp::os_error_text(errno)));
    if (auto written = write_all(file.get(), evidence.data); !written)
        co_return make_error(fmt::format("Failed to save evidence: {}", written.message()));
    co_return JsonValue(nlohmann::json(id));
}

kestrel::Task<Reply> upload_evidence(std::shared_ptr<AppState> state, std::string evidence_id,
                                     std::string interview_uuid) {
    // Both go into the URL beside the bearer token: only the UUID form is taken.
    std::vector<std::uint8_t> bytes;
    if (!is_uuid(evidence_id)) {
        co_return make_error(fmt::format("Failed to read evidence file: {}", lsp::os_error_text(ENOENT)));
    } else if (auto stored = state->evidence_store->get(evidence_id)) {
        bytes = std::move(*stored);
    } else {
        auto read = read_evidence_file(evidence_id);
        if (!read) co_return make_error(fmt::format("Failed to read evidence file: {}", read.message()));
        bytes = std::move(*read);
    }
    const auto session = state->get_current_session();
    if (!session) co_return make_error("No active session");
    if (!is_uuid(interview_uuid)) co_return make_error("Interview UUID mismatch");

    const std::string url =
        fmt::format("{}/v1/interviews/{}/evidence/{}", service_base_url(), interview_uuid, evidence_id);
    if (!evidence_http::is_header_value(session->token))
        co_return make_error("Failed to upload evidence: the session token is not a valid header value");
    evidence_http::Request request;
    request.method = "PUT";
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + session->token}};
    request.body.assign(bytes.begin(), bytes.end());
    auto response = co_await evidence_http::send(std::move(request), upload::timing().limits);
    if (!response) co_return make_error(fmt::format("Failed to upload evidence: {}", response.message()));

    const bool ok = response->status >= 200 && response->status <= 299;
    nlohmann::ordered_json out;
    out["evidence_id"] = evidence_id;
    out["upload_url"] = url;
    out["success"] = ok;
    out["error_message"] = ok ? nlohmann::ordered_json(nullptr)
                              : nlohmann::ordered_json(fmt::format("Upload failed with status: {}",
                                                                   evidence_http::status_text(response->status)));
    co_return JsonValue(out);
}

kestrel::Task<Reply> cleanup_evidence(std::shared_ptr<AppState> state) {
    state->evidence_store->clear();
    const auto dir = folder();
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) co_return JsonValue::null();
    auto opened = open_private_folder(dir);
    if (!opened) co_return make_error(fmt::format("Failed to read evidence directory: {}", opened.message()));
    const int listing_fd = ::dup(opened->get());
    DIR* listing = listing_fd < 0 ? nullptr : ::fdopendir(listing_fd);
    if (!listing) {
        const int err = errno;
        if (listing_fd >= 0) ::close(listing_fd);
        co_return make_error(fmt::format("Failed to read evidence directory: {}", lsp::os_error_text(err)));
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec cutoff { now.tv_sec - kMaxAgeSeconds, now.tv_nsec };
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        struct stat entry_st {};
        // The entry's own metadata: a link is judged, and deleted, as itself.
        if (::fstatat(opened->get(), entry->d_name, &entry_st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A subfolder fails to delete as a file and stays; so does anything we may not delete.
        if (earlier(entry_st.st_mtim, cutoff)) (void)::unlinkat(opened->get(), entry->d_name, 0);
    }
    ::closedir(listing);
    co_return JsonValue::null();
}

}  // namespace evidence_files

void register_evidence_files(cmd::Registry& reg) {
    using namespace cmd;
    reg.add(command("save_evidence", &evidence_files::save_evidence, state, arg<EvidenceData>("evidence")));
    reg.add(command("upload_evidence", &evidence_files::upload_evidence, state, arg<std::string>("evidenceId"),
                    arg<std::string>("interviewUuid")));
    reg.add(command("cleanup_evidence", &evidence_files::cleanup_evidence, state));
}

}  // namespace talvoro
