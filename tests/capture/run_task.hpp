#pragma once
// Runs a command body to its answer on the real runtime, for tests that call bodies directly.

#include "lib/command.hpp"

#include <kestrel/runtime.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace talvoro::testing {

struct Answer {
    bool ok = false;
    std::string text;  // JSON text when ok, the error string otherwise
    nlohmann::json value() const { return nlohmann::json::parse(text); }
};

inline Answer run_body(kestrel::Task<Reply> body) {
    auto wrapped = [](kestrel::Task<Reply> t) -> kestrel::Task<Answer> {
        Reply r = co_await std::move(t);
        if (r.ok()) co_return Answer{true, r.value().text()};
        co_return Answer{false, r.message()};
    };
    return boost::asio::co_spawn(kestrel::Runtime::get().executor(), wrapped(std::move(body)),
                                 boost::asio::use_future)
        .get();
}

}  // namespace talvoro::testing
