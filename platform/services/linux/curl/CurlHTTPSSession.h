#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/services/HTTPSService.h"
#include "platform/services/linux/DeferredHTTPSSession.h"

// HTTPSSession on libcurl with OpenSSL: one multi handle driven by a thread of its own, so that
// transfers never block the main thread; completions are posted to the main run loop.
//
// It lives in a library of its own, which links libcurl: a process opens it at its first
// transfer (DeferredHTTPSSession), so that one that downloads nothing never maps libcurl and the
// libraries it brings along. The library's one entry point is kHTTPSSessionFactorySymbol.
//
// The client identity goes to the library as PEM in memory, never through a file; the library
// presents it only in answer to a server's certificate request, and keeps a connection for reuse
// only with the identity it was opened with.
class CurlHTTPSSession final : public HTTPSSession {
public:
    explicit CurlHTTPSSession(HTTPSSessionConfiguration configuration);
    ~CurlHTTPSSession() override;

    void download(HTTPSDownload download, Completion completion) override;
    const HTTPSSessionConfiguration& configuration() const override { return mConfiguration; }

private:
    struct Transfer;

    void run();
    // On the session's thread.
    void start(std::unique_ptr<Transfer> transfer);
    void finish(void* easy, int code);

    static void complete(Completion completion, std::optional<HTTPSResponse> response, ErrorPtr error);

    const HTTPSSessionConfiguration mConfiguration;
    void* mMulti = nullptr;

    std::mutex mMutex;
    std::deque<std::unique_ptr<Transfer>> mIncoming;
    std::size_t mTransferCount = 0;
    bool mStopping = false;

    // The session's thread only.
    std::map<void*, std::unique_ptr<Transfer>> mRunning;

    std::thread mThread;
};
