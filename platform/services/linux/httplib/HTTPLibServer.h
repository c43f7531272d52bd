#pragma once

#include <string>

#include "platform/services/HTTPSServer.h"
#include "platform/services/linux/HTTPServerThread.h"
#include "platform/services/linux/httplib/DeadlineHTTPServer.h"

// HTTPSServer on cpp-httplib. It lives in a library of its own (kHTTPSServerLibraryFileName),
// which links cpp-httplib: loading cpp-httplib sets up the TLS library at once, which a daemon
// that hosts nothing should not pay for. The library's one entry point is
// kHTTPSServerFactorySymbol.
class HTTPLibServer final : public HTTPSServer {
public:
    explicit HTTPLibServer(HTTPSServerConfiguration configuration);
    ~HTTPLibServer() override
    {
        stop();
        // Bound, then given up before it served (the hosting could not name its files).
        if (!mListening.wasStarted()) mServer.closeUnservedListener();
    }

    bool isValid() const override { return mServer.is_valid(); }
    int bindToAnyPort(const std::string& host) override { return mServer.bind_to_any_port(host); }
    void start(std::function<void()> ended) override { mListening.start(mServer, std::move(ended)); }
    bool requestStop() override { return mListening.requestStop(); }
    void stop() override { mListening.stop(); }

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    const HTTPSServerConfiguration mConfiguration;
    DeadlineHTTPServer mServer;
    HTTPServerThread mListening;
};
