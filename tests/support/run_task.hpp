#pragma once
// Runs a task on the program's own runtime and waits for its end; its exception, if any, is rethrown here.

#include <kestrel/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <optional>
#include <type_traits>
#include <utility>

namespace talvoro::testing {

template <class T>
T run_task(kestrel::Task<T> task) {
    auto exec = kestrel::Runtime::get().executor();
    if constexpr (std::is_void_v<T>) {
        boost::asio::co_spawn(exec, std::move(task), boost::asio::use_future).get();
    } else {
        // Results need not be default-constructible: the value is kept beside the task.
        std::optional<T> out;
        auto keep = [](kestrel::Task<T> t, std::optional<T>& o) -> kestrel::Task<void> {
            o.emplace(co_await std::move(t));
        };
        boost::asio::co_spawn(exec, keep(std::move(task), out), boost::asio::use_future).get();
        return std::move(*out);
    }
}

}  // namespace talvoro::testing
