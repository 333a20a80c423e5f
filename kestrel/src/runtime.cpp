#include "runtime_internal.hpp"

#include <kestrel/log.hpp>

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace kestrel {

namespace {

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

gboolean gui_queue_prepare(GSource* s, gint* timeout) {
    *timeout = -1;
    return has_calls(s);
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
    std::atomic<bool> stopped{false};

    explicit Impl(int n) : io(n), guard(asio::make_work_guard(io)) {}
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
