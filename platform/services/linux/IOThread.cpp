#include "platform/services/linux/IOThread.h"

IOThread& IOThread::shared()
{
    static IOThread* thread = new IOThread;
    return *thread;
}

IOThread::IOThread() : mWork(asio::make_work_guard(mContext)), mThread([this] { mContext.run(); })
{
}
