#pragma once
// One keyring entry (a service and an account) in the desktop keyring, reached over D-Bus through libsecret.
//
// Every call runs libsecret's blocking API on the blocking pool and is bounded: when the Secret Service does
// not answer in time, the call is cancelled and fails with a text saying so, instead of hanging the command.
// Items are matched by the `service` and `account` attributes alone, so entries written by other clients
// (secret-tool, for one) are found, replaced and deleted as well.

#include <kestrel/result.hpp>
#include <kestrel/runtime.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace talvoro::keyring {

// How long one keyring call may take before it is given up.
inline constexpr std::chrono::milliseconds kCallBound{15000};

class Entry {
public:
    // Inside a task. Connects to the Secret Service and opens an encrypted session for the entry. Fails with
    // the keyring client's description when no Secret Service answers.
    static kestrel::Task<kestrel::Result<Entry>> open(std::string service, std::string account,
                                                      std::chrono::milliseconds bound = kCallBound);

    // Inside a task. The entry's secret, or none when there is no such item.
    kestrel::Task<kestrel::Result<std::optional<std::string>>> read() const;
    // Inside a task. Replaces the entry's secret, or creates the entry in the default collection.
    kestrel::Task<kestrel::Result<void>> write(std::string secret) const;
    // Inside a task. Deletes every item of the entry; true when one was there.
    kestrel::Task<kestrel::Result<bool>> remove() const;

private:
    struct Impl;
    explicit Entry(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<Impl> impl_;
};

}  // namespace talvoro::keyring
