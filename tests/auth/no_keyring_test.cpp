// The keyring commands when no Secret Service answers. CTest runs this binary on a private session bus that
// has no secret service (and cannot start one), and again with no session bus at all.

#include "commands/auth.hpp"
#include "support/run_task.hpp"
#include "services/keyring/secret_entry.hpp"
#include "support/fake_app.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>

namespace talvoro {
namespace {

using namespace std::chrono_literals;

class NoKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        std::tie(fake, app) = testing::make_fake_app();
        app.manage(state);
        state->session->set(InterviewSession{"uuid-0", "c@example.com", "tok-0", utc_now(), 90, true});
        state->monitoring_status->write([](MonitoringStatus& m) {
            m.is_active = true;
            m.violation_count = 4;
        });
        ASSERT_TRUE(state->enqueue_upload(UploadItem{"item-1", "screenshot", "data", 1, 4, 0}).ok());
    }

    // Every keyring command answers `error` and leaves the state as it was.
    void expect_every_keyring_command_fails(const std::string& error) {
        const std::pair<const char*, const char*> calls[] = {
            {"store_jwt_token", R"({"token":"new","interviewUuid":"uuid-new","email":"n@example.com"})"},
            {"retrieve_jwt_token", "{}"},
            {"delete_jwt_token", "{}"},
            {"clear_auth_data", "{}"},
        };
        for (const auto& [name, payload] : calls) {
            SCOPED_TRACE(name);
            auto r = testing::call_command(app, name, payload, "main", 60s);
            ASSERT_TRUE(r.has_value());
            EXPECT_FALSE(r->ok);
            EXPECT_EQ(r->text, error);
            auto session = state->get_current_session();
            ASSERT_TRUE(session.has_value());
            EXPECT_EQ(session->token, "tok-0");
            auto status = state->monitoring_status->get();
            EXPECT_TRUE(status.is_active);
            EXPECT_EQ(status.violation_count, 4u);
            EXPECT_EQ(state->upload_queue->size(), 1u);
        }
    }

    std::shared_ptr<AppState> state = std::make_shared<AppState>();
    std::shared_ptr<testing::FakeApp> fake;
    kestrel::AppHandle app;
};

TEST_F(NoKeyring, NoSecretServiceOnTheBus) {
    expect_every_keyring_command_fails(
        "Failed to create keyring entry: The name org.freedesktop.secrets was not provided by any .service files");
}

TEST_F(NoKeyring, NoSessionBus) {
    expect_every_keyring_command_fails("Failed to create keyring entry: Could not connect: No such file or directory");
}

// Drops every call that reaches it, as a hung keyring daemon would.
GDBusMessage* swallow_calls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

// A connection of its own on the session bus; closing it gives up the names it owns.
struct SilentConnection {
    GDBusConnection* connection = nullptr;
    ~SilentConnection() {
        if (!connection) return;
        g_dbus_connection_close_sync(connection, nullptr, nullptr);
        g_object_unref(connection);
    }
};

TEST(SilentSecretService, KeyringCallsAreBounded) {
    GError* error = nullptr;
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_NE(address, nullptr);
    SilentConnection silent_owner;
    GDBusConnection* silent = silent_owner.connection = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_NE(silent, nullptr) << error->message;
    g_dbus_connection_add_filter(silent, swallow_calls, nullptr, nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(silent, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    ASSERT_NE(owned, nullptr) << error->message;
    g_variant_unref(owned);

    auto entry = testing::run_task(keyring::Entry::open("TalvoroProctor", "jwt_token", 300ms));
    ASSERT_FALSE(entry.ok());
    EXPECT_EQ(entry.message(), "no answer from the Secret Service within 300 ms");
}

}  // namespace
}  // namespace talvoro
