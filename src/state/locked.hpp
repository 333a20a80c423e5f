#pragma once
// Values behind their own locks. `Locked` is the plain reader-writer lock (never held across a suspension);
// `AsyncLocked` is the one tasks await. Critical sections are a copy or an assignment, so the awaitable form
// takes the same plain lock and never suspends while holding it.

#include <kestrel/runtime.hpp>

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace talvoro {

template <class T>
class Locked {
public:
    Locked() = default;
    explicit Locked(T v) : value_(std::move(v)) {}

    T get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    void set(T v) {
        std::unique_lock lock(mutex_);
        value_ = std::move(v);
    }
    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mutex_);
        return std::forward<F>(f)(static_cast<const T&>(value_));
    }
    template <class F>
    auto write(F&& f) {
        std::unique_lock lock(mutex_);
        return std::forward<F>(f)(value_);
    }

private:
    mutable std::shared_mutex mutex_;
    T value_{};
};

template <class T>
class AsyncLocked {
public:
    AsyncLocked() = default;
    explicit AsyncLocked(T v) : inner_(std::move(v)) {}

    kestrel::Task<T> get() const { co_return inner_.get(); }
    kestrel::Task<void> set(T v) {
        inner_.set(std::move(v));
        co_return;
    }
    // For code outside tasks (tests, scheme handlers).
    T get_now() const { return inner_.get(); }
    void set_now(T v) { inner_.set(std::move(v)); }
    template <class F>
    auto read_now(F&& f) const {
        return inner_.read(std::forward<F>(f));
    }
    template <class F>
    auto write_now(F&& f) {
        return inner_.write(std::forward<F>(f));
    }

private:
    Locked<T> inner_;
};

}  // namespace talvoro
