#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/services/HTTPSServer.h"

namespace {

// Whether the server library is mapped into this process.
bool serverLibraryIsMapped()
{
    std::ifstream maps("/proc/self/maps");
    const std::string text{std::istreambuf_iterator<char>(maps), {}};
    return text.find(kHTTPSServerLibraryFileName) != std::string::npos;
}

HTTPSServerConfiguration configurationSettingUpContextWith(bool outcome, int* calls)
{
    HTTPSServerConfiguration configuration;
    configuration.configureContext = [outcome, calls](SSL_CTX&) {
        ++*calls;
        return outcome;
    };
    configuration.handler = [](const HTTPSServerRequest&, HTTPSServerResponse&) {};
    return configuration;
}

}  // namespace

TEST(HTTPSServerTests, TheServerLibraryIsOpenedByTheFirstServerOnly)
{
    EXPECT_FALSE(serverLibraryIsMapped());
    int calls = 0;
    std::string failure;
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_TRUE(serverLibraryIsMapped());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(server->isValid());
    EXPECT_GT(server->bindToAnyPort("127.0.0.1"), 0);
}

TEST(HTTPSServerTests, AContextThatCannotBeSetUpMakesAnInvalidServer)
{
    int calls = 0;
    std::string failure;
    std::unique_ptr<HTTPSServer> server = HTTPSServer::make(configurationSettingUpContextWith(false, &calls), failure);
    ASSERT_TRUE(server) << failure;
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(server->isValid());
}

TEST(HTTPSServerTests, ALibraryThatCannotBeOpenedIsNamedInTheFailure)
{
    int calls = 0;
    std::string failure;
    EXPECT_FALSE(HTTPSServer::make(configurationSettingUpContextWith(true, &calls), failure, "/nonexistent/libplatform_https_server.so"));
    EXPECT_NE(failure.find("the server library /nonexistent/libplatform_https_server.so cannot be opened"), std::string::npos) << failure;
    EXPECT_EQ(calls, 0);
}
