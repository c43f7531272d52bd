/*
 * Feeds pairs of trust store path and TLS version through environment variables to
 * HTTPSSessionConfiguration::fromEnvironment, which must give back either a matching configuration
 * or none and an error. Both variables are overwritten before each parse, so no case inherits a
 * setting from the one before.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/services/HTTPSService.h"

TEST(HTTPSSessionConfigurationTests, TheEnvironmentSetsTheTrustStoreAndTheOldestTLSVersion)
{
    struct Case {
        const char* trustStore;
        const char* version;
        bool valid;
        // Compared only when valid is true; in a rejected row, such as the one for "1.4", it is a
        // filler.
        TLSVersion expected;
    };
    const Case cases[] = {
        {"", "", true, TLSVersion::TLS1_0},
        {"/etc/school/roots.pem", "1.0", true, TLSVersion::TLS1_0},
        {"", "1.1", true, TLSVersion::TLS1_1},
        {"", "1.2", true, TLSVersion::TLS1_2},
        {"", "1.3", true, TLSVersion::TLS1_3},
        {"", "1.4", false, TLSVersion::TLS1_0},
        {"", "TLSv1.2", false, TLSVersion::TLS1_0},
        {"relative/roots.pem", "", false, TLSVersion::TLS1_0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.trustStore) + " " + c.version);
        ::setenv("LEARNERD_HTTPS_TRUST_STORE", c.trustStore, 1);
        ::setenv("LEARNERD_HTTPS_MINIMUM_TLS_VERSION", c.version, 1);
        ErrorPtr error;
        auto configuration = HTTPSSessionConfiguration::fromEnvironment(&error);
        // Ends the whole test on a mismatch, so the configuration is not dereferenced below when
        // it is empty.
        ASSERT_EQ(configuration.has_value(), c.valid);
        if (!c.valid) {
            ASSERT_TRUE(error);
            // The prefix is common to both variables, so this does not tell which of them the
            // error names.
            EXPECT_NE(error->localizedDescription().find("LEARNERD_HTTPS_"), std::string::npos);
            continue;
        }
        EXPECT_EQ(configuration->minimumTLSVersion, c.expected);
        EXPECT_EQ(configuration->trustStorePath, std::filesystem::path(c.trustStore));
        // What no setting changes.
        EXPECT_EQ(configuration->maximumConnectionsPerHost, 1u);
        EXPECT_EQ(configuration->timeoutSeconds, 300.0);
    }
}
