#pragma once
// Runs a task on the program's own runtime and waits for its result.

#include <kestrel/runtime.hpp>

#include <boost/asio/use_future.hpp>

namespace talvoro::testing {

template <class T>
T run_task(kestrel::Task<T> task) {
    auto future = boost::asio::co_spawn(kestrel::Runtime::get().executor(), std::move(task), boost::asio::use_future);
    return future.get();
}

}  // namespace talvoro::testing
