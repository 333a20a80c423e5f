#pragma once
// A fixture for a desktop monitor's commands: a fake application, standard output and error captured, and at
// the end a stop that waits, with a bound, until every loop the test started has ended.

#include "support/fake_app.hpp"
#include "support/output_capture.hpp"
#include "state/app_state.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace talvoro::testing {

class MonitorFixture : public ::testing::Test {
protected:
    // `start` and `stop` are command names; `loop_ended` is the line each ending loop prints.
    MonitorFixture(std::string start, std::string stop, std::string loop_ended)
        : start_(std::move(start)), stop_(std::move(stop)), loop_ended_(std::move(loop_ended)) {}

    void SetUp() override {
        std::tie(fake, app) = make_fake_app();
        app.manage(std::make_shared<AppState>());
        out = std::make_unique<OutputCapture>(1);
        err = std::make_unique<OutputCapture>(2);
    }
    void TearDown() override {
        call(stop_);
        EXPECT_TRUE(out->wait_for(loop_ended_, loops_started));
        if (HasFailure()) {
            out->echo_when_done();
            err->echo_when_done();
        }
        err.reset();
        out.reset();
    }

    CallResult call(const std::string& name) {
        auto r = call_command(app, name);
        EXPECT_TRUE(r.has_value()) << name;
        return r.value_or(CallResult{});
    }
    // Starts the monitor, expecting null.
    void start() {
        auto r = call(start_);
        ASSERT_TRUE(r.ok) << r.text;
        EXPECT_EQ(r.text, "null");
        ++loops_started;
    }

    std::shared_ptr<FakeApp> fake;
    kestrel::AppHandle app;
    std::unique_ptr<OutputCapture> out, err;
    std::size_t loops_started = 0;

private:
    std::string start_, stop_, loop_ended_;
};

}  // namespace talvoro::testing
