#pragma once
// The keyring as seen from outside the program: secret-tool run as a child process.

#include <optional>
#include <string>
#include <vector>

namespace talvoro::testing {

struct ToolRun {
    int exit_code = -1;
    std::string out;
};

ToolRun secret_tool(const std::vector<std::string>& args, const std::string& input = "");

// The session-token entry (service TalvoroProctor, account jwt_token).
std::optional<std::string> lookup_token_entry();
void store_token_entry(const std::string& secret);
void clear_token_entry();
// Items of the entry in any collection.
int count_token_items();

}  // namespace talvoro::testing
