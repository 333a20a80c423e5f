#pragma once
// Runs a task on the program's own runtime and waits for its result.

#include <kestrel/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <future>
#include <memory>

namespace talvoro::testing {

template <class T>
T run_task(kestrel::Task<T> task) {
    auto promise = std::make_shared<std::promise<T>>();
    auto future = promise->get_future();
    boost::asio::co_spawn(
        kestrel::Runtime::get().executor(),
        [promise, task = std::move(task)]() mutable -> kestrel::Task<void> {
            try {
                promise->set_value(co_await std::move(task));
            } catch (...) {
                promise->set_exception(std::current_exception());
            }
        },
        boost::asio::detached);
    return future.get();
}

}  // namespace talvoro::testing
