#include "platform/services/linux/IOThread.h"

#include "platform/foundation/Log.h"

IOThread& IOThread::shared()
{
    static IOThread thread;
    return thread;
}

IOThread::IOThread() : mWork(asio::make_work_guard(mContext))
{
    // Statics are destroyed in the reverse order of their making, and the thread runs until this
    // object is destroyed: what its handlers use is made here, first, so that it is still there.
    asio::system_category();
    asio::error::get_misc_category();
    asio::error::get_netdb_category();
    asio::error::get_addrinfo_category();
    Log::general();
    mThread = std::thread([this] { mContext.run(); });
}

IOThread::~IOThread()
{
    mWork.reset();
    mContext.stop();
    mThread.join();
}
