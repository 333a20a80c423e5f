#include "secret_tool.hpp"

#include <boost/process.hpp>
#include <gtest/gtest.h>

#include <iterator>
#include <sstream>

namespace talvoro::testing {

namespace bp = boost::process;

ToolRun secret_tool(const std::vector<std::string>& args, const std::string& input) {
    bp::ipstream out;
    bp::opstream in;
    bp::child child(bp::search_path("secret-tool"), bp::args(args), bp::std_out > out, bp::std_err > bp::null,
                    bp::std_in < in);
    in << input;
    in.flush();
    in.pipe().close();
    ToolRun run;
    run.out.assign(std::istreambuf_iterator<char>(out), std::istreambuf_iterator<char>());
    child.wait();
    run.exit_code = child.exit_code();
    return run;
}

std::optional<std::string> lookup_token_entry() {
    auto run = secret_tool({"lookup", "service", "TalvoroProctor", "account", "jwt_token"});
    if (run.exit_code != 0) return std::nullopt;
    return run.out;
}

void store_token_entry(const std::string& secret) {
    auto run = secret_tool(
        {"store", "--label=written from outside", "service", "TalvoroProctor", "account", "jwt_token"}, secret);
    ASSERT_EQ(run.exit_code, 0) << "secret-tool store failed";
}

void clear_token_entry() { secret_tool({"clear", "service", "TalvoroProctor", "account", "jwt_token"}); }

int count_token_items() {
    auto run = secret_tool({"search", "--all", "service", "TalvoroProctor", "account", "jwt_token"});
    std::istringstream lines(run.out);
    int count = 0;
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[/")) ++count;
    return count;
}

}  // namespace talvoro::testing
