/*
 * Lets a command have one answer and no more. Resolve and reject both end in `State::answer`,
 * where an atomic flag lets the first answer through and drops later ones with a warning. A
 * responder that is destroyed or overwritten while unanswered sends an internal error itself, so
 * the page is not left waiting. One that was moved from has no state, and its calls do nothing.
 */
#include <kestrel/ipc.hpp>
#include <kestrel/log.hpp>

#include <atomic>

namespace kestrel {

std::string internal_error(std::string_view detail) {
    std::string text = "internal error";
    if (!detail.empty()) text.append(": ").append(detail);
    return text;
}

struct Responder::State {
    std::string command;
    Deliver deliver;
    std::atomic<bool> answered{false};

    void answer(bool ok, std::string text) {
        // The exchange sets the flag and reads its old value in one step, so of two threads
        // answering at once just one delivers.
        if (answered.exchange(true)) {
            logger("ipc")->warn("second answer to `{}` dropped", command);
            return;
        }
        // Released here so whatever the deliverer holds goes as soon as the answer is out.
        auto d = std::move(deliver);
        deliver = nullptr;
        if (d) d(ok, std::move(text));
    }
};

Responder::Responder(std::string command, Deliver deliver) : state_(std::make_shared<State>()) {
    state_->command = std::move(command);
    state_->deliver = std::move(deliver);
}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        if (state_ && !state_->answered.load()) {
            state_->answer(false, internal_error("command " + state_->command + " was not answered"));
        }
        state_ = std::move(other.state_);
    }
    return *this;
}

Responder::~Responder() {
    if (state_ && !state_->answered.load()) {
        logger("ipc")->error("`{}` ended without an answer", state_->command);
        state_->answer(false, internal_error("command " + state_->command + " was not answered"));
    }
}

void Responder::resolve(const nlohmann::json& value) {
    if (!state_) return;
    // Invalid UTF-8 is replaced because `dump` would otherwise throw and the result would be lost.
    resolve_text(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Responder::resolve(const nlohmann::ordered_json& value) {
    if (!state_) return;
    resolve_text(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void Responder::resolve_text(std::string json_text) {
    if (!state_) return;
    state_->answer(true, std::move(json_text));
}

void Responder::reject(std::string error) {
    if (!state_) return;
    state_->answer(false, std::move(error));
}

// A moved-from responder counts as answered: whoever took over the state now owes the answer.
bool Responder::answered() const { return !state_ || state_->answered.load(); }

}  // namespace kestrel
