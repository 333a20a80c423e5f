#include "secret_entry.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <libsecret/secret.h>

#include <type_traits>
#include <utility>

namespace talvoro::keyring {

namespace asio = boost::asio;

namespace {

// Matches items by `service` and `account` only: without the flag libsecret would also require the schema
// name, which items written by other clients do not carry.
const SecretSchema kEntrySchema = {
    "org.talvoro.Proctor.Entry",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

struct GErrorOwner {
    GError* error = nullptr;
    ~GErrorOwner() {
        if (error) g_error_free(error);
    }
    GError** out() { return &error; }
};

struct ObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
using CancellablePtr = std::shared_ptr<GCancellable>;

struct ValueUnref {
    void operator()(SecretValue* v) const {
        if (v) secret_value_unref(v);
    }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemList {
    GList* items = nullptr;
    ~ItemList() { g_list_free_full(items, g_object_unref); }
};

struct TableUnref {
    void operator()(GHashTable* t) const {
        if (t) g_hash_table_unref(t);
    }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

std::string bound_text(std::chrono::milliseconds bound) {
    return fmt::format("no answer from the Secret Service within {} ms", bound.count());
}

// The text of a failed call: the keyring client's own description, or the bound when we cancelled it.
std::string describe(const GErrorOwner& e, GCancellable* cancellable, std::chrono::milliseconds bound) {
    if (e.error && g_error_matches(e.error, G_IO_ERROR, G_IO_ERROR_CANCELLED) &&
        g_cancellable_is_cancelled(cancellable))
        return bound_text(bound);
    if (!e.error) return "unknown keyring error";
    GError* copy = g_error_copy(e.error);
    g_dbus_error_strip_remote_error(copy);
    std::string text = copy->message ? copy->message : "unknown keyring error";
    g_error_free(copy);
    return text;
}

using ItemStrand = asio::strand<asio::thread_pool::executor_type>;

// The keyring item's calls take turns, whichever Entry makes them: concurrent clears of one item, each on its own
// Secret Service connection, race inside GIO (a task answered twice, and a critical warning on standard error).
ItemStrand& item_calls() {
    static auto* strand = new ItemStrand(asio::make_strand(kestrel::Runtime::get().blocking_pool().get_executor()));
    return *strand;
}

// Runs `fn(cancellable)` on the blocking pool, after the item's earlier calls; cancels it once `bound` has passed
// (the wait for its turn included).
template <class F>
kestrel::Task<std::invoke_result_t<F, GCancellable*>> bounded(std::chrono::milliseconds bound, F fn,
                                                              bool takes_turns = true) {
    CancellablePtr cancellable(g_cancellable_new(), ObjectUnref{});
    auto exec = co_await asio::this_coro::executor;
    asio::steady_timer timer(exec, bound);
    timer.async_wait([cancellable](const boost::system::error_code& ec) {
        if (!ec) g_cancellable_cancel(cancellable.get());
    });
    // Callables go to coroutines as named values: GCC 12 destroys a temporary passed by value twice.
    auto work = [fn = std::move(fn), cancellable]() { return fn(cancellable.get()); };
    // (Not a conditional expression around the two co_awaits: GCC 12 miscompiles that.)
    if (takes_turns) {
        auto result = co_await kestrel::run_on(item_calls(), std::move(work));
        timer.cancel();
        co_return result;
    }
    auto result = co_await kestrel::run_blocking(std::move(work));
    timer.cancel();
    co_return result;
}

}  // namespace

struct Entry::Impl {
    std::string service_name;
    std::string account;
    std::chrono::milliseconds bound;
    std::unique_ptr<SecretService, ObjectUnref> service;

    TablePtr attributes() const {
        TablePtr t(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(t.get(), const_cast<char*>("service"), const_cast<char*>(service_name.c_str()));
        g_hash_table_insert(t.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
        return t;
    }
};

kestrel::Task<kestrel::Result<Entry>> Entry::open(std::string service, std::string account,
                                                  std::chrono::milliseconds bound) {
    auto impl = std::make_shared<Impl>();
    impl->service_name = std::move(service);
    impl->account = std::move(account);
    impl->bound = bound;
    auto connect = [impl](GCancellable* c) -> kestrel::Result<void> {
        GErrorOwner e;
        // A new connection of our own, with an encrypted session, so the secret never crosses D-Bus in clear.
        SecretService* s =
            secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, c, e.out());
        if (!s) return kestrel::make_error(describe(e, c, impl->bound));
        impl->service.reset(s);
        return kestrel::success();
    };
    // Connections are opened side by side: only the item's own calls take turns.
    auto opened = co_await bounded(bound, std::move(connect), false);
    if (!opened) co_return opened.error();
    co_return Entry(std::move(impl));
}

kestrel::Task<kestrel::Result<std::optional<std::string>>> Entry::read() const {
    auto impl = impl_;
    auto lookup = [impl](GCancellable* c) -> kestrel::Result<std::optional<std::string>> {
        GErrorOwner e;
        auto attrs = impl->attributes();
        ValuePtr value(secret_service_lookup_sync(impl->service.get(), &kEntrySchema, attrs.get(), c, e.out()));
        if (e.error) return kestrel::make_error(describe(e, c, impl->bound));
        if (!value) return std::optional<std::string>{};
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::optional<std::string>(std::string(bytes, length));
    };
    co_return co_await bounded(impl->bound, std::move(lookup));
}

kestrel::Task<kestrel::Result<void>> Entry::write(std::string secret) const {
    auto impl = impl_;
    auto store = [impl, secret = std::move(secret)](GCancellable* c) -> kestrel::Result<void> {
        GErrorOwner e;
        auto attrs = impl->attributes();
        ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        ItemList found;
        const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
        found.items = secret_service_search_sync(impl->service.get(), &kEntrySchema, attrs.get(), flags, c, e.out());
        if (e.error) return kestrel::make_error(describe(e, c, impl->bound));
        if (!found.items) {
            const std::string label = fmt::format("{} ({})", impl->service_name, impl->account);
            if (!secret_service_store_sync(impl->service.get(), &kEntrySchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                           label.c_str(), value.get(), c, e.out()))
                return kestrel::make_error(describe(e, c, impl->bound));
            return kestrel::success();
        }
        // The keyring only replaces an item whose attributes match exactly, and one written by another
        // client may carry more: overwrite the first item in place and drop any others, so one entry remains.
        auto* first = static_cast<SecretItem*>(found.items->data);
        if (!secret_item_set_secret_sync(first, value.get(), c, e.out()))
            return kestrel::make_error(describe(e, c, impl->bound));
        for (GList* l = found.items->next; l; l = l->next) {
            GErrorOwner ignored;
            secret_item_delete_sync(static_cast<SecretItem*>(l->data), c, ignored.out());
        }
        return kestrel::success();
    };
    co_return co_await bounded(impl->bound, std::move(store));
}

kestrel::Task<kestrel::Result<bool>> Entry::remove() const {
    auto impl = impl_;
    auto clear = [impl](GCancellable* c) -> kestrel::Result<bool> {
        GErrorOwner e;
        auto attrs = impl->attributes();
        gboolean deleted = secret_service_clear_sync(impl->service.get(), &kEntrySchema, attrs.get(), c, e.out());
        if (e.error) return kestrel::make_error(describe(e, c, impl->bound));
        return deleted != FALSE;
    };
    co_return co_await bounded(impl->bound, std::move(clear));
}

}  // namespace talvoro::keyring
