#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

// The accept loop of a cpp-httplib server (bound already), on a thread of its own. httplib's own
// stop() ends the loop only once the loop has begun and does nothing before: a server stopped
// soon after it was started (a busy machine may not have run the new thread yet) would listen for
// ever, and joining its thread would never return. Here a stop that comes first is seen by the
// thread, which then does not listen at all. Header-only, for the servers that link cpp-httplib.
class HTTPServerThread final {
public:
    HTTPServerThread() = default;
    ~HTTPServerThread() { stop(); }
    HTTPServerThread(const HTTPServerThread&) = delete;
    HTTPServerThread& operator=(const HTTPServerThread&) = delete;

    // Runs the loop of `server`, which must outlive this, then `ended` on the loop's thread (also
    // when a stop came before the loop began). Once.
    void start(httplib::Server& server, std::function<void()> ended = {})
    {
        mServer = &server;
        mThread = std::thread([this, ended = std::move(ended)] {
            mBegun = true;
            if (!mStopRequested) mServer->listen_after_bind();
            mEnded = true;
            if (ended) ended();
        });
    }

    // Ends the loop, or keeps it from beginning, and returns without waiting for it to end (only
    // for the moment between the thread's look at the request and the loop's start). Any thread
    // but the loop's; nothing before start().
    void requestStop()
    {
        if (!mServer) return;
        // Either the thread sees this request before it listens, or this sees that it has begun.
        mStopRequested = true;
        if (!mBegun) return;
        while (!mEnded && !mServer->is_running()) std::this_thread::yield();
        if (!mEnded) mServer->stop();
    }

    // requestStop(), then joins the thread; nothing when it was not started or is joined already.
    // Not from the loop's thread, nor from the server's handlers.
    void stop()
    {
        if (!mThread.joinable()) return;
        requestStop();
        mThread.join();
    }

private:
    httplib::Server* mServer = nullptr;
    std::atomic<bool> mBegun{false};
    std::atomic<bool> mStopRequested{false};
    std::atomic<bool> mEnded{false};
    std::thread mThread;
};
