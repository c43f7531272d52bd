#pragma once

#include <thread>

#include "platform/services/linux/AsioSupport.h"

// The one thread on which the process does its socket I/O. Handlers that run here only move bytes
// and hand what they decode to the main run loop; they never touch daemon state.
class IOThread {
public:
    // Started on first use; stopped and joined when the process exits, before anything its
    // handlers use is destroyed.
    static IOThread& shared();

    IOThread(const IOThread&) = delete;
    IOThread& operator=(const IOThread&) = delete;
    ~IOThread();

    asio::io_context& context() { return mContext; }
    bool isCurrent() const { return std::this_thread::get_id() == mThread.get_id(); }

private:
    IOThread();

    asio::io_context mContext;
    asio::executor_work_guard<asio::io_context::executor_type> mWork;
    std::thread mThread;
};
