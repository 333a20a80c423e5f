/*
 * Serves the commands check, download and install, each as a coroutine spawned on the runtime
 * whose slow work goes through run_blocking. A check asks the configured endpoints and stores a
 * newer release in a table under a numeric id; download and install use that id to find the record
 * again. Download keeps the bytes in memory unverified, and install checks the signature just
 * before it replaces the program file. The commands share one UpdaterState: its mutex guards the
 * table and the changing fields of the records, while the config is not modified after setup.
 */
#include "atomic_replace.hpp"
#include "https_get.hpp"
#include "minisign.hpp"
#include "update_manifest.hpp"

#include <kestrel/channel.hpp>
#include <kestrel/log.hpp>
#include <kestrel/plugins/updater.hpp>
#include <kestrel/runtime.hpp>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace kestrel {

namespace {

using nlohmann::json;

// An update the check offered, kept until the program ends (a check finds the same release again and again, so
// the table stays small; it is still bounded).
struct Update {
    // Filled before the record enters the table and only read afterwards, so it is read without
    // the mutex.
    UpdateManifest manifest;
    // Guarded by UpdaterState::mutex. While it is true, a second download of this update and an
    // install of it are refused.
    bool downloading = false;
    // Guarded by the mutex as well. Null until a download completes, and again after an install or
    // once another update's download completes.
    std::shared_ptr<const Bytes> package;  // the bytes of the last complete download
};

constexpr std::size_t kMaxUpdates = 16;
// 1 << 20 bytes is 1 MiB.
constexpr std::uint64_t kMaxManifestBytes = 1 << 20;

struct UpdaterState {
    UpdaterConfig config;
    std::mutex mutex;
    // Ids are never reused, so the id of an evicted record is reported as unknown instead of
    // naming another release.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::shared_ptr<Update>> updates;

    // Hands out a shared pointer, so the record survives an eviction that happens after the lock
    // is released. Null means the id is unknown.
    std::shared_ptr<Update> find(std::uint64_t id) {
        std::lock_guard lock(mutex);
        auto it = updates.find(id);
        return it == updates.end() ? nullptr : it->second;
    }

    std::uint64_t add(std::shared_ptr<Update> update) {
        std::lock_guard lock(mutex);
        // The map is sorted by id and ids only grow, so begin() is the oldest offer: with 1 to 16
        // stored, adding 17 removes 1.
        if (updates.size() >= kMaxUpdates) updates.erase(updates.begin());
        std::uint64_t id = next_id++;
        updates.emplace(id, std::move(update));
        return id;
    }

    // A check passes a total timeout and a zero stall time; a download passes a zero timeout and
    // the configured stall time. The other settings are common to both.
    https::Options options(std::chrono::milliseconds timeout, std::chrono::seconds stall, std::uint64_t max) const {
        https::Options o;
        o.ca_file = config.ca_file;
        o.connect_timeout = config.connect_timeout;
        o.timeout = timeout;
        o.stall_time = stall;
        o.max_bytes = max;
        return o;
    }
};

// A configured version takes precedence over the app's own. With neither, the result is an empty
// string.
std::string version_of(const UpdaterState& s, const Invocation& inv) {
    if (!s.config.current_version.empty()) return s.config.current_version;
    return inv.app ? inv.app.core().info().version : std::string();
}

// The pointer leads into inv.payload, so it must not outlive the invocation. Null means the
// payload is not a JSON object.
const json* args_of(const Invocation& inv) {
    const auto* args = std::get_if<json>(&inv.payload);
    return args && args->is_object() ? args : nullptr;
}

// Accepts only unsigned JSON integers: 3 passes, while -3, 3.0 and "3" are rejected. Whether the
// id exists is left to find.
Result<std::uint64_t> id_arg(const Invocation& inv) {
    const json* args = args_of(inv);
    if (!args || !args->contains("id")) return make_error("plugin:updater|" + inv.command + " missing required key id");
    const json& id = (*args)["id"];
    if (!id.is_number_unsigned())
        return make_error("plugin:updater|" + inv.command + " expects `id` to be an update id");
    return id.get<std::uint64_t>();
}

std::string unknown_update(std::uint64_t id) { return fmt::format("unknown update id {}", id); }

// ---- check --------------------------------------------------------------------------------------------------

struct CheckOutcome {
    std::optional<UpdateManifest> offered;  // none: no newer release
};

// An error means this endpoint gave no usable answer and the next may be tried. An empty outcome
// is a valid answer and ends the search.
Result<CheckOutcome> check_endpoint(const UpdaterState& s, const std::string& endpoint, const SemVer& current) {
    auto answer = https::get_text(endpoint, s.options(s.config.check_timeout, {}, kMaxManifestBytes));
    if (!answer) return make_error(fmt::format("cannot fetch {}: {}", endpoint, answer.message()));
    // 204 has no body to parse, so it is handled ahead of the general 2xx test.
    if (answer->status == 204) return CheckOutcome{};
    if (answer->status < 200 || answer->status > 299)
        return make_error(fmt::format("{} answered HTTP {}", endpoint, answer->status));
    auto manifest = parse_update_manifest(answer->body);
    if (!manifest) return make_error(fmt::format("invalid update manifest from {}: {}", endpoint, manifest.message()));
    // A downgrade or the same version is no update.
    if (compare(manifest->version, current) <= 0) return CheckOutcome{};
    return CheckOutcome{std::move(*manifest)};
}

// Takes both arguments by value: the frame must own them, because the plugin's handler returns
// while the coroutine is still running.
Task<void> check(std::shared_ptr<UpdaterState> s, Invocation inv) {
    std::string current_text = version_of(*s, inv);
    auto current = SemVer::parse(current_text);
    if (!current) {
        inv.responder.reject("update check failed: the running version is not a semantic version: " + current_text);
        co_return;
    }
    if (s->config.endpoints.empty()) {
        inv.responder.reject("update check failed: no update endpoint is configured");
        co_return;
    }
    // The key is first used for verification in install; parsing it here reports an unusable key
    // before anything is fetched.
    if (auto key = minisign::parse_public_key(s->config.pubkey); !key) {
        inv.responder.reject("update check failed: the update public key is not usable: " + key.message());
        co_return;
    }
    auto work = [s, current = *current]() -> Result<CheckOutcome> {
        std::string last_error;
        // The first endpoint that answers decides, even if it offers nothing. If A fails and B
        // answers 204, the result is "no update" and C is not asked.
        for (const auto& endpoint : s->config.endpoints) {
            auto outcome = check_endpoint(*s, endpoint, current);
            if (outcome) return outcome;
            last_error = outcome.message();
            logger("updater")->warn("update check: {}", last_error);
        }
        // The page sees only the last failure; earlier ones are in the log. The list is not empty
        // here, so last_error has been set.
        return make_error(last_error);
    };
    auto outcome = co_await run_blocking(std::move(work));
    if (!outcome) {
        inv.responder.reject("update check failed: " + outcome.message());
        co_return;
    }
    if (!outcome->offered) {
        inv.responder.resolve(json(nullptr));
        co_return;
    }
    auto update = std::make_shared<Update>();
    update->manifest = std::move(*outcome->offered);
    const UpdateManifest& m = update->manifest;
    // Two checks that find the same release give two ids, each with its own download state.
    std::uint64_t id = s->add(update);
    // ordered_json keeps the members in the order written here, where json would sort them by
    // name.
    nlohmann::ordered_json answer{
        {"id", id},
        {"version", m.version_text},
        {"currentVersion", current_text},
        {"date", m.date ? nlohmann::ordered_json(*m.date) : nlohmann::ordered_json(nullptr)},
        {"body", m.notes ? nlohmann::ordered_json(*m.notes) : nlohmann::ordered_json(nullptr)}};
    logger("updater")->info("update {} offered (running {})", m.version_text, current_text);
    inv.responder.resolve(answer);
}

// ---- download -----------------------------------------------------------------------------------------------

json event(const char* name, json data) {
    json e{{"event", name}};
    // Null data leaves the member out, so the last event is just {"event":"Finished"}.
    if (!data.is_null()) e["data"] = std::move(data);
    return e;
}

Task<void> download(std::shared_ptr<UpdaterState> s, Invocation inv) {
    auto id = id_arg(inv);
    if (!id) {
        inv.responder.reject(id.message());
        co_return;
    }
    // Not null here, because id_arg succeeded on the same payload.
    const json* args = args_of(inv);
    auto channel = Channel::from_arg(inv, args->contains("onEvent") ? (*args)["onEvent"] : json());
    if (!channel) {
        inv.responder.reject("plugin:updater|download: " + channel.message());
        co_return;
    }
    auto update = s->find(*id);
    if (!update) {
        inv.responder.reject(unknown_update(*id));
        co_return;
    }
    {
        // Test and set share one lock, so of two simultaneous downloads of one id only one goes
        // ahead.
        std::lock_guard lock(s->mutex);
        if (update->downloading) {
            inv.responder.reject(fmt::format("update {} is already being downloaded", *id));
            co_return;
        }
        update->downloading = true;
    }
    auto work = [s, update, ch = *channel]() -> Result<Bytes> {
        Bytes bytes;
        auto on_start = [&](std::optional<std::uint64_t> length) -> Result<void> {
            if (length) bytes.reserve(static_cast<std::size_t>(*length));
            return ch.send(event("Started", json{{"contentLength", length ? json(*length) : json(nullptr)}}));
        };
        auto on_data = [&](const char* data, std::size_t size) -> Result<void> {
            // chunkLength is the size of this piece, not a running total: pieces of 4096 and 1000
            // bytes make two events that the receiver adds up to 5096.
            bytes.insert(bytes.end(), data, data + size);
            return ch.send(event("Progress", json{{"chunkLength", size}}));
        };
        const std::string& url = update->manifest.url;
        auto r = https::get(url, s->options({}, s->config.stall_time, s->config.max_package_bytes), on_start, on_data);
        if (!r) return make_error(fmt::format("cannot download {}: {}", url, r.message()));
        if (r->status < 200 || r->status > 299) return make_error(fmt::format("{} answered HTTP {}", url, r->status));
        return bytes;
    };
    auto downloaded = co_await run_blocking(std::move(work));
    // Taken now because the bytes are moved away below, before the size is logged.
    std::size_t size = downloaded ? downloaded->size() : 0;
    {
        // Flag and package change under one lock, so install cannot see the download as ended
        // without its new bytes. A failed download leaves an earlier package in place.
        std::lock_guard lock(s->mutex);
        update->downloading = false;
        if (downloaded) {
            // Only the latest package is kept in memory.
            for (auto& [_, other] : s->updates) other->package.reset();
            update->package = std::make_shared<const Bytes>(std::move(*downloaded));
        }
    }
    if (!downloaded) {
        inv.responder.reject("update download failed: " + downloaded.message());
        co_return;
    }
    // Sent after the package is stored, so a page may ask for the install as soon as this event
    // arrives.
    if (auto sent = channel->send(event("Finished", json(nullptr))); !sent) {
        inv.responder.reject("update download failed: " + sent.message());
        co_return;
    }
    logger("updater")->info("update {} downloaded ({} bytes)", update->manifest.version_text, size);
    inv.responder.resolve(json(nullptr));
}

// ---- install ------------------------------------------------------------------------------------------------

Task<void> install(std::shared_ptr<UpdaterState> s, Invocation inv) {
    auto id = id_arg(inv);
    if (!id) {
        inv.responder.reject(id.message());
        co_return;
    }
    auto update = s->find(*id);
    if (!update) {
        inv.responder.reject(unknown_update(*id));
        co_return;
    }
    // This reference keeps the bytes alive if a later download drops them from the table, and the
    // same bytes are both verified and written.
    std::shared_ptr<const Bytes> package;
    {
        std::lock_guard lock(s->mutex);
        if (update->downloading || !update->package) {
            inv.responder.reject(fmt::format("nothing was downloaded for update {}", *id));
            co_return;
        }
        package = update->package;
    }
    auto work = [s, update, package]() -> Result<void> {
        // Nothing is written unless the bytes are exactly what the key's owner signed.
        auto verified = minisign::verify_base64(s->config.pubkey, update->manifest.signature, *package);
        if (!verified) return verified.error();
        if (s->config.target.empty()) return make_error("no program file to replace is configured");
        return atomic_replace(s->config.target, *package);
    };
    auto installed = co_await run_blocking(std::move(work));
    if (!installed) {
        logger("updater")->error("update {} not installed: {}", update->manifest.version_text, installed.message());
        inv.responder.reject("update install failed: " + installed.message());
        co_return;
    }
    {
        std::lock_guard lock(s->mutex);
        // Another download may have stored new bytes during the install; only the package that was
        // installed is released.
        if (update->package == package) update->package.reset();
    }
    logger("updater")->info("update {} installed into {}", update->manifest.version_text, s->config.target.string());
    inv.responder.resolve(json(nullptr));
}

}  // namespace

Plugin updater_plugin(UpdaterConfig config) {
    auto state = std::make_shared<UpdaterState>();
    state->config = std::move(config);
    Plugin plugin;
    plugin.key = "updater";
    // False means the command is not one of ours, and inv is then still intact because it is moved
    // only in a matching branch. True means the coroutine answers later.
    plugin.handle = [state](Invocation& inv) -> bool {
        if (inv.command == "check") {
            Runtime::get().spawn(check(state, std::move(inv)));
        } else if (inv.command == "download") {
            Runtime::get().spawn(download(state, std::move(inv)));
        } else if (inv.command == "install") {
            Runtime::get().spawn(install(state, std::move(inv)));
        } else {
            return false;
        }
        return true;
    };
    return plugin;
}

}  // namespace kestrel
