/*
 * Walks a table of requests through their validators, comparing the returned flag first and then,
 * for refusals, the error's domain, code and user info.
 */
#include "support/RequestValidationCases.h"

#include <gtest/gtest.h>

#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKError.h"

void expectRequestValidation(std::span<const RequestValidationCase> cases)
{
    for (const RequestValidationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorPtr error;
        EXPECT_EQ(c.validate(c.request, &error), !c.keyPath);
        EXPECT_EQ(c.validate(c.request, nullptr), !c.keyPath);
        if (!c.keyPath) continue;
        // A failed ASSERT returns from the function, so the cases after this one are not run.
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(c.domain, kRLYInvalidParameterErrorCode)) << error->description();
        const std::string_view key = c.domain == OVKErrorDomain ? kOVKInvalidParameterErrorKey : kRLYInvalidParameterErrorKey;
        EXPECT_EQ(error->userInfo(), (Value::Dictionary{{std::string(key), Value(*c.keyPath)}}));
    }
}
