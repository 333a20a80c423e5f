// Where the unattended sign-in's interview code comes from.

#include "commands/interview_code.hpp"
#include "support/fake_app.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace talvoro {
namespace {

TEST(InterviewCode, EnvironmentFirstThenTheFirstPrefixedArgument) {
    struct Case {
        const char* env;  // null: unset
        std::vector<std::string> args;
        std::optional<std::string> expected;
        const char* why;
    };
    const Case cases[] = {
        {"ENV-CODE", {"prog", "--interview-code=ARG"}, "ENV-CODE", "the environment wins"},
        {" padded ", {"prog"}, " padded ", "the variable is taken untrimmed"},
        {"", {"prog", "--interview-code=ARG"}, "ARG", "an empty variable falls through"},
        {"\xff\xfe", {"prog", "--interview-code=ARG"}, "ARG", "a variable that is not text falls through"},
        {nullptr, {"prog", "--interview-code=ABC-123"}, "ABC-123", "prefix and code"},
        {nullptr, {"prog", "--interview-code=a=b"}, "a", "the code ends at the next equals sign"},
        {nullptr, {"prog", "--interview-code==b"}, std::nullopt, "an empty code before a further equals sign"},
        {nullptr,
         {"prog", "--interview-code=", "--interview-code=LATER"},
         std::nullopt,
         "the bare prefix ends the search"},
        {nullptr, {"prog", "--interview-code", "ABC"}, std::nullopt, "the code in the next argument is not read"},
        {nullptr,
         {"prog", "--verbose", "x", "--interview-code=C1", "--interview-code=C2"},
         "C1",
         "earlier arguments are skipped, later ones not looked at"},
        {nullptr,
         {"--interview-code=FROM-PATH", "--interview-code=ARG"},
         "FROM-PATH",
         "the program path is looked at too"},
        {nullptr, {"prog", "--Interview-Code=X", "-interview-code=Y"}, std::nullopt, "the prefix is exact"},
        {nullptr,
         {"prog", "--interview-code=\xff", "--interview-code=OK"},
         "OK",
         "an argument that is not text is skipped"},
        {nullptr, {"prog"}, std::nullopt, "nothing given"},
        {nullptr, {}, std::nullopt, "no arguments at all"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(interview_code_from(c.env, c.args), c.expected);
    }
}

TEST(InterviewCode, ProcessArgumentsAreTheRealCommandLine) {
    auto args = process_arguments();
    ASSERT_FALSE(args.empty());
    EXPECT_TRUE(args[0].ends_with("auth_unit_test")) << args[0];
}

TEST(InterviewCode, CommandAnswersTheCodeOrNull) {
    auto [fake, app] = testing::make_fake_app();
    setenv("INTERVIEW_CODE", "TALV-\"42\"", 1);
    auto r = testing::call_command(app, "get_auto_interview_code");
    ASSERT_TRUE(r && r->ok) << (r ? r->text : "not found");
    EXPECT_EQ(r->text, R"("TALV-\"42\"")");

    unsetenv("INTERVIEW_CODE");
    r = testing::call_command(app, "get_auto_interview_code");
    ASSERT_TRUE(r && r->ok);
    EXPECT_EQ(r->text, "null");
}

}  // namespace
}  // namespace talvoro
