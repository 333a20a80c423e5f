/*
 * Runs is_valid_event_name over a table of names, where a single character outside ASCII letters,
 * digits and the marks - / : _ is enough to refuse the name, as is having no characters.
 */
#include <kestrel/app_handle.hpp>

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* name;
    bool valid;
    const char* why;
};

TEST(EventNameTest, AcceptsOnlyTheAllowedCharacters) {
    const NameCase cases[] = {
        {"lsp-transport-ready", true, "hyphens"},
        {"securityViolation", true, "mixed case letters"},
        {"a/b:c_d-9", true, "every allowed punctuation mark"},
        {"0", true, "a single digit"},
        {"", false, "empty"},
        {"has space", false, "a blank"},
        {"dot.ted", false, "a dot"},
        {"quote\"", false, "a quote"},
        {"new\nline", false, "a line break"},
        {"caf\xc3\xa9", false, "a non-ASCII letter"},
        {"semi;colon", false, "a semicolon"},
        {"star*", false, "a wildcard"},
    };
    for (const auto& c : cases) {
        // The reason and the name go into the failure text because all rows share this one check.
        EXPECT_EQ(kestrel::is_valid_event_name(c.name), c.valid) << c.why << ": \"" << c.name << "\"";
    }
}

}  // namespace
