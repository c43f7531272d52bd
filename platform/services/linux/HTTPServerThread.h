#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

// The accept loop of a cpp-httplib server (bound already), on a thread of its own. httplib's own
// stop() ends the loop only once the loop has begun and does nothing before: a server stopped
// soon after it was started (a busy machine may not have run the new thread yet) would listen for
// ever, and joining its thread would never return. Here a stop waits for the loop to have begun
// or ended first. Header-only, for the servers that link cpp-httplib.
class HTTPServerThread final {
public:
    HTTPServerThread() = default;
    ~HTTPServerThread() { stop(); }
    HTTPServerThread(const HTTPServerThread&) = delete;
    HTTPServerThread& operator=(const HTTPServerThread&) = delete;

    // Runs the loop of `server`, which must outlive this, then `ended` on the loop's thread.
    void start(httplib::Server& server, std::function<void()> ended = {})
    {
        mServer = &server;
        mEnded = false;
        mThread = std::thread([this, ended = std::move(ended)] {
            mServer->listen_after_bind();
            mEnded = true;
            if (ended) ended();
        });
    }

    // Whether the loop has ended, by a stop or by itself. Safe from any thread.
    bool hasEnded() const { return mEnded; }
    // Whether a stop of the server now is heard: the loop has begun, or it has ended already.
    // Safe from any thread; false before start().
    bool canStop() const { return mServer && (mEnded || mServer->is_running()); }

    // Ends the loop and joins its thread; nothing when it was not started or is joined already.
    // Not from the loop's thread, nor from the server's handlers.
    void stop()
    {
        if (!mThread.joinable()) return;
        while (!canStop()) std::this_thread::yield();
        mServer->stop();
        mThread.join();
    }

private:
    httplib::Server* mServer = nullptr;
    std::atomic<bool> mEnded{false};
    std::thread mThread;
};
