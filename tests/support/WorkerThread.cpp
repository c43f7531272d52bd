/*
 * Runs posted work on a one-thread pool, with promises to report or delay its progress.
 */
#include "support/WorkerThread.h"

#include <future>

WorkerThread::WorkerThread()
{
    std::promise<std::thread::id> id;
    mPool.execute([&id] { id.set_value(std::this_thread::get_id()); });
    mId = id.get_future().get();
}

void WorkerThread::drain()
{
    std::promise<void> done;
    mPool.execute([&done] { done.set_value(); });
    done.get_future().wait();
}

std::promise<void> WorkerThread::hold()
{
    std::promise<void> release;
    // A shared_future is copyable, which std::function requires of the lambda's captures.
    mPool.execute([held = release.get_future().share()] { held.wait(); });
    return release;
}
