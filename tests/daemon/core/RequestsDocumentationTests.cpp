// docs/requests.md lists every request the daemon serves: a section per request class, each with
// its fields, result, errors and whether only a local client may send it. These tests keep the
// list and the servers' tables in step, so a request cannot be served undocumented, and the list
// cannot keep a request nothing serves any more.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "CoreTestEnvironment.h"
#include "daemon/configuration/LRNInvitationSessionManager.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "platform/foundation/ClassRegistry.h"

namespace {

// Each "### `Class`" heading's text up to the next heading of its level or above.
std::map<std::string, std::string> requestSections()
{
    std::ifstream file(std::string(LEARNERD_SOURCE_DIR) + "/docs/requests.md");
    EXPECT_TRUE(file) << "docs/requests.md is not in the source tree";
    std::stringstream text;
    text << file.rdbuf();

    std::map<std::string, std::string> sections;
    static const std::regex heading(R"(^### `(\w+)`)");
    std::string line, current;
    while (std::getline(text, line)) {
        std::smatch match;
        if (std::regex_search(line, match, heading)) {
            current = match[1];
            EXPECT_FALSE(sections.contains(current)) << current << " has two sections";
            sections[current];
        } else if (line.starts_with("#")) {
            current.clear();
        } else if (!current.empty()) {
            sections[current] += line + "\n";
        }
    }
    return sections;
}

// The value of the section's "| name | value |" row, or none.
std::optional<std::string> row(const std::string& section, const std::string& name)
{
    const std::regex pattern("(^|\n)\\| " + name + " \\| ([^\n]*) \\|(\n|$)");
    std::smatch match;
    if (!std::regex_search(section, match, pattern)) return std::nullopt;
    return match[2].str();
}

RLYWireCoder::ClassSet servedRequestClassNames()
{
    RLYWireCoder::ClassSet served = LRNRequestDispatchTable::shared().requestClassNames();
    served.merge(LRNInvitationSessionManager::servedRequestClassNames());
    return served;
}

class RequestsDocumentationTest : public CoreTest {};

TEST_F(RequestsDocumentationTest, EveryServedRequestHasASectionAndEverySectionIsServed)
{
    const auto sections = requestSections();
    const auto served = servedRequestClassNames();
    ASSERT_GT(served.size(), 1U);
    for (const std::string& name : served) EXPECT_TRUE(sections.contains(name)) << name << " is served but has no section";
    for (const auto& [name, section] : sections)
        EXPECT_TRUE(served.contains(name)) << "docs/requests.md has a section for " << name << ", which nothing serves";
}

TEST_F(RequestsDocumentationTest, EverySectionGivesFieldsResultErrorsAndWhetherOnlyALocalClientMaySendIt)
{
    for (const auto& [name, section] : requestSections())
        for (const char* name_ : {"fields", "result", "errors", "local only"}) {
            const auto value = row(section, name_);
            EXPECT_TRUE(value && !value->empty()) << name << " has no \"" << name_ << "\" row";
        }
}

// "local only" says yes exactly for the requests whose operation refuses every session but a
// local client's.
TEST_F(RequestsDocumentationTest, LocalOnlyRowsMatchTheOperations)
{
    const auto sections = requestSections();
    const auto context = LRNTaskOperationContext::make();
    for (const std::string& name : LRNRequestDispatchTable::shared().requestClassNames()) {
        const auto section = sections.find(name);
        if (section == sections.end()) continue;  // reported by the test above
        const LRNRequestDispatchTable::Entry* entry = LRNRequestDispatchTable::shared().entryForRequestClassName(name);
        ASSERT_NE(entry, nullptr) << name;
        std::shared_ptr<Object> request = ClassRegistry::shared().make(name);
        ASSERT_NE(request, nullptr) << name << " is served but not registered by name";
        const auto operation = entry->make(request, context, {});
        ASSERT_NE(operation, nullptr) << name;
        const auto documented = row(section->second, "local only");
        if (!documented) continue;
        EXPECT_EQ(documented->starts_with("yes"), operation->requireLocalSession())
            << name << ": docs/requests.md says \"local only | " << *documented << "\"";
    }
}

}  // namespace
