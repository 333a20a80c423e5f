#pragma once
// What the upload worker and force_upload_queue share: the pass lock and the pass of force_upload_queue.

#include "commands/upload.hpp"

#include <deque>
#include <mutex>

namespace talvoro::upload {

// An asynchronous mutex: a task that waits for it suspends instead of blocking a runtime thread, and the holder
// may resume on another thread before it unlocks.
class PassLock {
public:
    class Guard {
    public:
        explicit Guard(PassLock& lock) : lock_(&lock) {}
        Guard(Guard&& o) noexcept : lock_(std::exchange(o.lock_, nullptr)) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (lock_) lock_->unlock();
        }

    private:
        PassLock* lock_;
    };

    // Inside a task.
    kestrel::Task<Guard> lock();

private:
    void unlock();

    std::mutex mutex_;
    bool held_ = false;
    std::deque<std::function<void()>> waiters_;
};

// The one lock of every pass in the process.
PassLock& pass_lock();

// Inside a task. force_upload_queue's pass: no session needed for an empty queue; failures stay as they are;
// successes removed at the end.
kestrel::Task<kestrel::Result<UploadResult>> force_pass(std::shared_ptr<AppState> state, Timing t);

}  // namespace talvoro::upload
