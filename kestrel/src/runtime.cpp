#include "runtime_internal.hpp"

#include <kestrel/log.hpp>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

// How long the warm worker keeps polling after the GUI thread last started a task. Page calls come in bursts, one
// page round trip apart (a few hundred microseconds); waking a sleeping worker for each of them cost more than
// the task itself.
constexpr auto warm_window = std::chrono::milliseconds(1);
// How long the GUI thread polls for an answer after it started a task (see gui_warm_until).
constexpr auto gui_warm_window = std::chrono::microseconds(200);

std::int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

std::atomic<bool> gui_claimed{false};
std::thread::id gui_thread_id;

// Threads that can be joined with a bound: a thread stuck in a blocking call at exit is left behind
// instead of holding the process open.
class ThreadGroup {
public:
    template <class F>
    void start(std::size_t n, F body) {
        for (std::size_t i = 0; i < n; ++i) {
            threads_.emplace_back([this, body] {
                body();
                std::lock_guard lock(mutex_);
                ++finished_;
                cv_.notify_all();
            });
        }
    }

    void join_for(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, bound, [&] { return finished_ == threads_.size(); });
        bool all = finished_ == threads_.size();
        lock.unlock();
        for (auto& t : threads_) {
            if (!t.joinable()) continue;
            if (all) {
                t.join();
            } else {
                t.detach();
            }
        }
    }

private:
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::size_t finished_ = 0;
};

struct GuiCall {
    std::function<void()> fn;
};

void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        logger("kestrel")->error("GUI call threw: {}", e.what());
    } catch (...) {
        logger("kestrel")->error("GUI call threw an unknown exception");
    }
}

gboolean run_gui_call(gpointer data) {
    run_guarded(static_cast<GuiCall*>(data)->fn);
    return G_SOURCE_REMOVE;
}

void free_gui_call(gpointer data) { delete static_cast<GuiCall*>(data); }

// Calls posted from other threads once the GUI thread holds the default context: one queue, drained in order by
// one source that lives as long as the process. (A source per call cost an allocation, a sorted insertion into
// the context's list and a removal for every command's answer.)
struct GuiQueue {
    GSource source;  // first: GLib allocates the whole record
    std::mutex* mutex;
    std::deque<std::function<void()>>* calls;
};

bool has_calls(GSource* s) {
    auto* q = reinterpret_cast<GuiQueue*>(s);
    std::lock_guard lock(*q->mutex);
    return !q->calls->empty();
}

// Until then the GUI thread polls its main context instead of sleeping: a task it just started on the task pool
// usually answers within tens of microseconds, and waking a sleeping GUI thread for that answer cost about as much.
std::atomic<std::int64_t> gui_warm_until{0};

gboolean gui_queue_prepare(GSource* s, gint* timeout) {
    if (has_calls(s)) return TRUE;
    *timeout = now_ns() < gui_warm_until.load(std::memory_order_relaxed) ? 0 : -1;
    return FALSE;
}

gboolean gui_queue_check(GSource* s) { return has_calls(s); }

gboolean gui_queue_dispatch(GSource* s, GSourceFunc, gpointer) {
    auto* q = reinterpret_cast<GuiQueue*>(s);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(*q->mutex);
        batch.swap(*q->calls);
    }
    for (auto& fn : batch) run_guarded(fn);
    return G_SOURCE_CONTINUE;
}

GSourceFuncs gui_queue_funcs = {gui_queue_prepare, gui_queue_check, gui_queue_dispatch, nullptr, nullptr, nullptr};

GuiQueue& gui_queue() {
    static GuiQueue* queue = [] {
        auto* q = reinterpret_cast<GuiQueue*>(g_source_new(&gui_queue_funcs, sizeof(GuiQueue)));
        q->mutex = new std::mutex;
        q->calls = new std::deque<std::function<void()>>;
        g_source_set_priority(&q->source, G_PRIORITY_DEFAULT);
        g_source_set_can_recurse(&q->source, TRUE);
        g_source_attach(&q->source, nullptr);
        return q;
    }();
    return *queue;
}

}  // namespace

struct Runtime::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> guard;
    asio::thread_pool blocking{0};  // threads are ours, see ThreadGroup
    ThreadGroup io_threads;
    ThreadGroup blocking_threads;
    ThreadGroup warm_thread;
    std::atomic<bool> stopped{false};
    // The warm worker: one more thread of the task pool that, for a short while after the GUI thread started a
    // task, polls for handlers instead of sleeping; otherwise it waits on `warm_epoch`.
    std::atomic<std::int64_t> warm_until{0};
    std::atomic<bool> warm_sleeping{false};
    std::atomic<std::uint32_t> warm_epoch{0};

    explicit Impl(int n) : io(n), guard(asio::make_work_guard(io)) {}

    void keep_warm() {
        warm_until.store(now_ns() + std::chrono::nanoseconds(warm_window).count());
        if (warm_sleeping.load()) {
            warm_epoch.fetch_add(1);
            warm_epoch.notify_one();
        }
    }

    void run_warm() {
        while (!stopped.load(std::memory_order_relaxed)) {
            if (now_ns() < warm_until.load(std::memory_order_relaxed)) {
                try {
                    if (io.poll_one() == 0) {
                        for (int i = 0; i < 32; ++i) cpu_relax();
                    }
                } catch (const std::exception& e) {
                    logger("kestrel")->error("task pool handler threw: {}", e.what());
                }
                continue;
            }
            auto epoch = warm_epoch.load();
            warm_sleeping.store(true);
            if (now_ns() >= warm_until.load() && !stopped.load()) warm_epoch.wait(epoch);
            warm_sleeping.store(false);
        }
    }

    void stop_warm() {
        warm_epoch.fetch_add(1);
        warm_epoch.notify_all();
        warm_thread.join_for(std::chrono::seconds(2));
    }
};

Runtime::Runtime() {
    unsigned hw = std::max(2u, std::thread::hardware_concurrency());
    impl_ = std::make_unique<Impl>(static_cast<int>(hw));
    impl_->io_threads.start(hw, [io = &impl_->io] {
        for (;;) {
            try {
                io->run();
                return;
            } catch (const std::exception& e) {
                logger("kestrel")->error("task pool handler threw: {}", e.what());
            }
        }
    });
    impl_->blocking_threads.start(std::max(4u, hw), [pool = &impl_->blocking] { pool->attach(); });
    impl_->warm_thread.start(1, [impl = impl_.get()] { impl->run_warm(); });
}

Runtime::~Runtime() { shutdown(); }

Runtime& Runtime::get() {
    // Never destroyed: tasks still queued at exit stay reachable and nothing runs during static destruction.
    static Runtime* instance = new Runtime();
    return *instance;
}

asio::any_io_executor Runtime::executor() { return impl_->io.get_executor(); }

asio::thread_pool& Runtime::blocking_pool() { return impl_->blocking; }

void Runtime::spawn(Task<void> task) {
    asio::co_spawn(impl_->io, std::move(task), [](std::exception_ptr ep) {
        if (!ep) return;
        try {
            std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            logger("kestrel")->error("task ended with an exception: {}", e.what());
        } catch (...) {
            logger("kestrel")->error("task ended with an unknown exception");
        }
    });
    if (on_gui_thread()) {
        gui_warm_until.store(now_ns() + std::chrono::nanoseconds(gui_warm_window).count(), std::memory_order_relaxed);
        impl_->keep_warm();
    }
}

void Runtime::post_gui(std::function<void()> fn) {
    if (on_gui_thread()) {
        run_guarded(fn);  // as GLib does for the context's owner: at once
        return;
    }
    if (!gui_claimed.load(std::memory_order_acquire)) {
        // No GUI thread yet: GLib runs it on the caller if no thread holds the context.
        g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_gui_call, new GuiCall{std::move(fn)},
                                   free_gui_call);
        return;
    }
    auto& q = gui_queue();
    bool was_empty;
    {
        std::lock_guard lock(*q.mutex);
        was_empty = q.calls->empty();
        q.calls->push_back(std::move(fn));
    }
    // A queue that held calls already has its wake-up on the way.
    if (was_empty) g_main_context_wakeup(nullptr);
}

bool Runtime::on_gui_thread() {
    return gui_claimed.load(std::memory_order_acquire) && std::this_thread::get_id() == gui_thread_id;
}

void Runtime::shutdown() {
    if (impl_->stopped.exchange(true)) return;
    impl_->guard.reset();
    impl_->io.stop();
    impl_->stop_warm();
    impl_->blocking.stop();
    impl_->io_threads.join_for(std::chrono::seconds(2));
    impl_->blocking_threads.join_for(std::chrono::seconds(2));
}

Task<void> sleep_for(std::chrono::steady_clock::duration d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

Task<void> Interval::tick() {
    if (!next_) next_ = std::chrono::steady_clock::now();
    asio::steady_timer timer(co_await asio::this_coro::executor, *next_);
    *next_ += period_;
    co_await timer.async_wait(asio::use_awaitable);
}

namespace detail {

void claim_gui_thread() {
    if (gui_claimed.load(std::memory_order_acquire)) return;
    // Held for the life of the process: while this thread owns the default context, calls posted from
    // other threads always queue for it instead of running on the caller (before and after the main loop).
    g_main_context_acquire(g_main_context_default());
    gui_thread_id = std::this_thread::get_id();
    gui_claimed.store(true, std::memory_order_release);
}

}  // namespace detail

}  // namespace kestrel
