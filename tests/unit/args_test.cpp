// Argument decoding as the page sees it: each case runs one command built with the real machinery.
#include "lib/command.hpp"
#include "lib/request_records.hpp"
#include "state/app_state.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace talvoro;
using namespace talvoro::cmd;
using talvoro::testing::CallResult;

namespace {

// Runs `entry` for `payload_json` and returns the answer.
CallResult run_entry(const Entry& entry, const std::string& payload_json, kestrel::AppHandle app = {},
                     bool bytes = false) {
    auto promise = std::make_shared<std::promise<CallResult>>();
    auto future = promise->get_future();
    kestrel::Invocation inv;
    inv.command = entry.name;
    if (bytes) {
        inv.payload = kestrel::Bytes{1, 2, 3};
    } else {
        inv.payload = nlohmann::json::parse(payload_json);
        inv.raw_json = payload_json;
    }
    inv.app = app;
    inv.window_label = "main";
    inv.responder = kestrel::Responder(entry.name, [promise](bool ok, std::string text) {
        promise->set_value(CallResult{ok, std::move(text)});
    });
    kestrel::Runtime::get().spawn(entry.handler(std::move(inv)));
    EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    return future.get();
}

// Bodies that answer with what they decoded.
kestrel::Task<Reply> echo_u64(std::uint64_t v) { co_return JsonValue(nlohmann::json(v)); }
kestrel::Task<Reply> echo_u32(std::uint32_t v) { co_return JsonValue(nlohmann::json(v)); }
kestrel::Task<Reply> echo_i64_opt(std::optional<std::int64_t> v) {
    co_return JsonValue(v ? nlohmann::json(*v) : nlohmann::json("none"));
}
kestrel::Task<Reply> echo_paths(std::optional<std::vector<std::string>> v) {
    co_return JsonValue(v ? nlohmann::json(*v) : nlohmann::json("none"));
}
kestrel::Task<Reply> echo_ids(std::string, std::vector<std::uint32_t> ids) { co_return JsonValue(nlohmann::json(ids)); }
kestrel::Task<Reply> echo_request(LspCompletionRequest r) {
    nlohmann::ordered_json j;
    j["uri"] = r.uri;
    j["line"] = r.line;
    j["character"] = r.character;
    j["trigger_character"] = r.trigger_character ? nlohmann::ordered_json(*r.trigger_character) : nullptr;
    j["language"] = r.language;
    co_return JsonValue(j);
}
kestrel::Task<Reply> echo_server_request(LspServerRequest r) { co_return JsonValue(nlohmann::json(r.language)); }
kestrel::Task<Reply> echo_chunk(std::shared_ptr<AppState>, ProctorDataChunk c) {
    co_return JsonValue(nlohmann::json{{"data", c.data}, {"size", c.size}, {"type", c.chunk_type}});
}
kestrel::Task<Reply> echo_evidence(std::shared_ptr<AppState>, EvidenceData e) {
    co_return JsonValue(nlohmann::json{{"metadata", e.metadata ? *e.metadata : nlohmann::json("none")}});
}
kestrel::Task<Reply> echo_state(std::shared_ptr<AppState> s) { co_return JsonValue(nlohmann::json(s != nullptr)); }
kestrel::Task<Reply> echo_store(std::shared_ptr<AppState>, std::string token, std::string uuid, std::string) {
    co_return JsonValue(nlohmann::json{token, uuid});
}

struct Case {
    const char* why;
    const Entry* entry;
    const char* payload;
    bool ok;
    const char* expected;  // answer JSON text, or the exact error
};

}  // namespace

TEST(ArgsDecodingTest, AnswersEachCaseExactly) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    app.manage(std::make_shared<AppState>());

    static const Entry threshold = command("start_idle_monitoring", &echo_u64, arg<std::uint64_t>("thresholdMinutes"));
    static const Entry monitor = command("move_window_to_monitor", &echo_u32, arg<std::uint32_t>("monitorId"));
    static const Entry hours =
        command("scan_browser_history", &echo_i64_opt, arg<std::optional<std::int64_t>>("hoursBack"));
    static const Entry paths = command("start_file_system_monitoring", &echo_paths,
                                       arg<std::optional<std::vector<std::string>>>("customPaths"));
    static const Entry span = command("span_window_across_monitors", &echo_ids, arg<std::string>("windowLabel"),
                                      arg<std::vector<std::uint32_t>>("monitorIds"));
    static const Entry completion =
        command("get_typescript_completions", &echo_request, arg<LspCompletionRequest>("request"));
    static const Entry server = command("lsp_start_server", &echo_server_request, arg<LspServerRequest>("request"));
    static const Entry chunk = command("queue_proctor_data", &echo_chunk, state, arg<ProctorDataChunk>("chunk"));
    static const Entry evidence = command("save_evidence", &echo_evidence, state, arg<EvidenceData>("evidence"));
    static const Entry store = command("store_jwt_token", &echo_store, state, arg<std::string>("token"),
                                       arg<std::string>("interviewUuid"), arg<std::string>("email"));

    const Case cases[] = {
        {"a whole number", &threshold, R"({"thresholdMinutes":5})", true, "5"},
        {"negative for unsigned is a value error", &threshold, R"({"thresholdMinutes":-1})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid value: integer `-1`, expected "
         "u64"},
        {"a fraction is a type error", &threshold, R"({"thresholdMinutes":5.5})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid type: floating point `5.5`, "
         "expected u64"},
        {"5.0 is still a float", &threshold, R"({"thresholdMinutes":5.0})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid type: floating point `5.0`, "
         "expected u64"},
        {"a string is a type error", &threshold, R"({"thresholdMinutes":"5"})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid type: string \"5\", expected "
         "u64"},
        {"missing required key", &threshold, R"({})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: command start_idle_monitoring missing "
         "required key thresholdMinutes"},
        {"null is not a value for a required key", &threshold, R"({"thresholdMinutes":null})", false,
         "invalid args `thresholdMinutes` for command `start_idle_monitoring`: invalid type: null, expected u64"},
        {"unknown keys are ignored", &threshold, R"({"thresholdMinutes":7,"other":true})", true, "7"},
        {"u32 upper bound", &monitor, R"({"monitorId":4294967295})", true, "4294967295"},
        {"2^32 is out of range", &monitor, R"({"monitorId":4294967296})", false,
         "invalid args `monitorId` for command `move_window_to_monitor`: invalid value: integer `4294967296`, expected "
         "u32"},
        {"optional missing", &hours, R"({})", true, "\"none\""},
        {"optional null", &hours, R"({"hoursBack":null})", true, "\"none\""},
        {"optional negative i64", &hours, R"({"hoursBack":-3})", true, "-3"},
        {"i64 overflow", &hours, R"({"hoursBack":9223372036854775808})", false,
         "invalid args `hoursBack` for command `scan_browser_history`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {"optional list null", &paths, R"({"customPaths":null})", true, "\"none\""},
        {"optional list empty payload", &paths, R"({})", true, "\"none\""},
        {"empty list stays a list", &paths, R"({"customPaths":[]})", true, "[]"},
        {"list element of wrong type", &paths, R"({"customPaths":["/a",1]})", false,
         "invalid args `customPaths` for command `start_file_system_monitoring`: invalid type: integer `1`, expected a "
         "string"},
        {"list of u32 with a negative element", &span, R"({"windowLabel":"main","monitorIds":[0,-1]})", false,
         "invalid args `monitorIds` for command `span_window_across_monitors`: invalid value: integer `-1`, expected "
         "u32"},
        {"list given as a map", &span, R"({"windowLabel":"main","monitorIds":{}})", false,
         "invalid args `monitorIds` for command `span_window_across_monitors`: invalid type: map, expected a sequence"},
        {"record as an object, optional field absent", &completion,
         R"({"request":{"uri":"file:///a.ts","line":1,"character":2,"language":"typescript"}})", true,
         R"({"uri":"file:///a.ts","line":1,"character":2,"trigger_character":null,"language":"typescript"})"},
        {"record as an array, fields in declared order", &completion,
         R"({"request":["typescript","file:///a.ts",3,4,"."]})", true,
         R"({"uri":"file:///a.ts","line":3,"character":4,"trigger_character":".","language":"typescript"})"},
        {"record array too short", &completion, R"({"request":["typescript","file:///a.ts"]})", false,
         "invalid args `request` for command `get_typescript_completions`: invalid length 2, expected struct "
         "LspCompletionRequest with 5 elements"},
        {"one-field record array too short uses the singular", &server, R"({"request":[]})", false,
         "invalid args `request` for command `lsp_start_server`: invalid length 0, expected struct LspServerRequest "
         "with 1 element"},
        {"record missing field", &completion, R"({"request":{"uri":"u","line":1,"character":2}})", false,
         "invalid args `request` for command `get_typescript_completions`: missing field `language`"},
        {"record field given twice", &server, R"({"request":{"language":"go","language":"rust"}})", false,
         "invalid args `request` for command `lsp_start_server`: duplicate field `language`"},
        {"undeclared field given twice is ignored", &server, R"({"request":{"x":1,"x":2,"language":"go"}})", true,
         "\"go\""},
        {"record of the wrong type", &server, R"({"request":"go"})", false,
         "invalid args `request` for command `lsp_start_server`: invalid type: string \"go\", expected struct "
         "LspServerRequest"},
        {"record field of the wrong type", &completion,
         R"({"request":{"uri":"u","line":-1,"character":2,"language":"ts"}})", false,
         "invalid args `request` for command `get_typescript_completions`: invalid value: integer `-1`, expected u32"},
        {"byte array", &chunk, R"({"chunk":{"timestamp":1,"chunk_type":"video","data":[0,255],"size":2}})", true,
         R"({"data":[0,255],"size":2,"type":"video"})"},
        {"byte out of range", &chunk, R"({"chunk":{"timestamp":1,"chunk_type":"video","data":[256],"size":1}})", false,
         "invalid args `chunk` for command `queue_proctor_data`: invalid value: integer `256`, expected u8"},
        {"any JSON as metadata", &evidence,
         R"({"evidence":{"evidence_type":"x","metadata":{"k":[1]},"timestamp":1,"data":[]}})", true,
         R"({"metadata":{"k":[1]}})"},
        {"snake_case key instead of camelCase", &store, R"({"token":"t","interview_uuid":"u","email":"e"})", false,
         "invalid args `interviewUuid` for command `store_jwt_token`: command store_jwt_token missing required key "
         "interviewUuid"},
        {"top-level key given twice keeps the last", &store,
         R"({"token":"a","token":"b","interviewUuid":"u","email":"e"})", true, R"(["b","u"])"},
    };
    for (const auto& c : cases) {
        CallResult r = run_entry(*c.entry, c.payload, app);
        EXPECT_EQ(r.ok, c.ok) << c.why << ": " << r.text;
        EXPECT_EQ(r.text, c.expected) << c.why;
    }
}

TEST(ArgsDecodingTest, BytesPayloadAndMissingStateAreRefusedBeforeTheBody) {
    auto [fake, app] = talvoro::testing::make_fake_app();
    static const Entry threshold = command("start_idle_monitoring", &echo_u64, arg<std::uint64_t>("thresholdMinutes"));
    auto bytes = run_entry(threshold, "", app, true);
    EXPECT_FALSE(bytes.ok);
    EXPECT_EQ(bytes.text,
              "invalid args `thresholdMinutes` for command `start_idle_monitoring`: command start_idle_monitoring "
              "expected a value for key thresholdMinutes but the IPC call used a bytes payload");

    static const Entry needs_state = command("get_upload_status", &echo_state, state);
    auto unmanaged = run_entry(needs_state, "{}", app);
    EXPECT_FALSE(unmanaged.ok);
    EXPECT_EQ(unmanaged.text,
              "state not managed for field `state` on command `get_upload_status`. You must call `.manage()` before "
              "using this command");

    app.manage(std::make_shared<AppState>());
    for (const char* payload : {"{}", R"({"unrelated":1,"state":"no"})"}) {
        auto r = run_entry(needs_state, payload, app);
        EXPECT_TRUE(r.ok) << payload;
        EXPECT_EQ(r.text, "true");
    }
}
