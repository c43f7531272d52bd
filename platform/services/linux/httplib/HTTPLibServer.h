#pragma once

#include <httplib.h>

#include <string>

#include "platform/services/HTTPSServer.h"

// HTTPSServer on cpp-httplib. It lives in a library of its own (kHTTPSServerLibraryFileName),
// which links cpp-httplib: loading cpp-httplib sets up the TLS library at once, which a daemon
// that hosts nothing should not pay for. The library's one entry point is
// kHTTPSServerFactorySymbol.
class HTTPLibServer final : public HTTPSServer {
public:
    explicit HTTPLibServer(HTTPSServerConfiguration configuration);

    bool isValid() const override { return mServer.is_valid(); }
    int bindToAnyPort(const std::string& host) override { return mServer.bind_to_any_port(host); }
    bool listenAfterBind() override { return mServer.listen_after_bind(); }
    bool isRunning() const override { return mServer.is_running(); }
    void stop() override { mServer.stop(); }

private:
    void serve(const httplib::Request& request, httplib::Response& response);

    const HTTPSServerConfiguration mConfiguration;
    httplib::SSLServer mServer;
};
