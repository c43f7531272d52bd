#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

// The accept loop of a cpp-httplib server (bound already), on a thread of its own. httplib's own
// stop() ends the loop only once the loop has begun and does nothing before: a server stopped
// soon after it was started (a busy machine may not have run the new thread yet) would listen for
// ever, and joining its thread would never return. Here a stop is made only once the loop has
// begun or ended. Header-only, for the servers that link cpp-httplib.
class HTTPServerThread final {
public:
    HTTPServerThread() = default;
    ~HTTPServerThread() { stop(); }
    HTTPServerThread(const HTTPServerThread&) = delete;
    HTTPServerThread& operator=(const HTTPServerThread&) = delete;

    // Runs the loop of `server`, which must outlive this, then `ended` on the loop's thread. Once.
    void start(httplib::Server& server, std::function<void()> ended = {})
    {
        mServer = &server;
        mThread = std::thread([this, ended = std::move(ended)] {
            mServer->listen_after_bind();
            mEnded = true;
            if (ended) ended();
        });
    }

    // Whether start() was called: the loop runs, or will, or has.
    bool wasStarted() const { return mServer != nullptr; }

    // Ends the loop without waiting for it to end, and answers true, once the loop has begun (or
    // has ended already); false, doing nothing, while it has not begun yet: ask again later (a
    // thread that must not block, the main one, asks from its run loop). Any thread but the
    // loop's; true before start().
    bool requestStop()
    {
        if (!mServer) return true;
        if (!mEnded && !mServer->is_running()) return false;
        mServer->stop();
        return true;
    }

    // Ends the loop, waiting first for it to have begun, and joins its thread; nothing when it was
    // not started or is joined already. Not from the loop's thread, nor from the server's handlers.
    void stop()
    {
        if (!mThread.joinable()) return;
        while (!requestStop()) std::this_thread::yield();
        mThread.join();
    }

private:
    httplib::Server* mServer = nullptr;
    std::atomic<bool> mEnded{false};
    std::thread mThread;
};
