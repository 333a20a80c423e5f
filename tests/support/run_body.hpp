#pragma once
// Runs a command body to its answer on the real runtime, for tests that call bodies directly.

#include "lib/command.hpp"
#include "support/run_task.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace talvoro::testing {

struct Answer {
    bool ok = false;
    std::string text;  // JSON text when ok, the error string otherwise
    nlohmann::json value() const { return nlohmann::json::parse(text); }
};

inline Answer run_body(kestrel::Task<Reply> body) {
    Reply r = run_task(std::move(body));
    if (r.ok()) return Answer{true, r.value().text()};
    return Answer{false, r.message()};
}

}  // namespace talvoro::testing
