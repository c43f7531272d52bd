/*
 * Checks that the three error constructors each stamp their own domain on the errors they make,
 * and that the userInfo key constants spell out their own names. The first test runs a table of
 * constructors through the same checks, with a dictionary and without one; the second compares
 * constants with literals. The two tests share no state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/orvellakit/management/GVFError.h"
#include "platform/orvellakit/product/OVKError.h"
#include "platform/orvellakit/task/RLYError.h"

namespace {

TEST(ErrorConstructorsTest, EachLayerMakesErrorsOfItsOwnDomain)
{
    // Each constructor is wrapped in a lambda of one signature that passes both arguments, so the
    // table does not use the one-argument form; the calls after the loop do.
    const struct {
        std::function<ErrorPtr(std::int64_t, Value::Dictionary)> make;
        std::string_view domain;
    } cases[] = {
        {[](std::int64_t code, Value::Dictionary info) { return RLYErrorWithCodeAndUserInfo(code, std::move(info)); },
         "RLYErrorDomain"},
        {[](std::int64_t code, Value::Dictionary info) { return OVKErrorWithCodeAndUserInfo(code, std::move(info)); },
         "OVKErrorDomain"},
        {[](std::int64_t code, Value::Dictionary info) { return GVFErrorWithCodeAndUserInfo(code, std::move(info)); },
         "GVFErrorDomain"},
    };
    // The value is the plain string "<nil>", not a null Value, and must come back unchanged.
    const Value::Dictionary userInfo{{"kOVKItemNameErrorKey", Value("<nil>")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.domain);
        auto withInfo = c.make(12, userInfo);
        ASSERT_NE(withInfo, nullptr);
        EXPECT_EQ(withInfo->domain(), c.domain);
        EXPECT_EQ(withInfo->code(), 12);
        EXPECT_EQ(withInfo->userInfo(), userInfo);

        // With an empty dictionary the error must hold neither user info nor an underlying error.
        auto bare = c.make(404, {});
        EXPECT_TRUE(bare->is(c.domain, 404));
        EXPECT_TRUE(bare->userInfo().empty());
        EXPECT_EQ(bare->underlyingError(), nullptr);
    }
    EXPECT_TRUE(RLYErrorWithCodeAndUserInfo(kRLYCancelledErrorCode)->is(RLYErrorDomain, 404));
    EXPECT_TRUE(OVKErrorWithCodeAndUserInfo(106)->is(OVKErrorDomain, 106));
    EXPECT_TRUE(GVFErrorWithCodeAndUserInfo(107)->is(GVFErrorDomain, 107));
}

// Clients and stored errors carry these strings, so each must stay its own name.
TEST(ErrorConstructorsTest, UserInfoKeysAreValuedByTheirNames)
{
    // string_view compares by content, so a constant passes only if its text matches the literal
    // letter for letter.
    const struct {
        std::string_view constant;
        std::string_view name;
    } keys[] = {
        {kRLYInvalidParameterErrorKey, "kRLYInvalidParameterErrorKey"},
        {kRLYErrorRequestNameKey, "kRLYErrorRequestNameKey"},
        {kOVKInvalidParameterErrorKey, "kOVKInvalidParameterErrorKey"},
        {kOVKSessionIdentifierStringErrorKey, "kOVKSessionIdentifierStringErrorKey"},
        {kOVKBellcueErrorCodeKey, "kOVKBellcueErrorCodeKey"},
        {kOVKItemNameErrorKey, "kOVKItemNameErrorKey"},
        {kOVKURLStringErrorKey, "kOVKURLStringErrorKey"},
        {kOVKPWFeatureErrorKey, "kOVKPWFeatureErrorKey"},
        {kOVKInvalidIdentifierErrorKey, "kOVKInvalidIdentifierErrorKey"},
        {GVFBundleIdentifierErrorKey, "GVFBundleIdentifierErrorKey"},
        {GVFURLStringErrorKey, "GVFURLStringErrorKey"},
    };
    for (const auto& key : keys) EXPECT_EQ(key.constant, key.name);
}

}  // namespace
