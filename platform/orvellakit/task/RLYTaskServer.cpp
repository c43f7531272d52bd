#include "platform/orvellakit/task/RLYTaskServer.h"

#include <algorithm>

#include "platform/orvellakit/task/RLYTaskSession.h"

std::shared_ptr<RLYTaskServer> RLYTaskServer::make()
{
    return std::shared_ptr<RLYTaskServer>(new RLYTaskServer());
}

std::vector<std::shared_ptr<RLYTaskSession>> RLYTaskServer::connectedClientSessions() const
{
    std::vector<std::shared_ptr<RLYTaskSession>> connected;
    std::ranges::copy_if(mSessions, std::back_inserter(connected),
                         [](const auto& session) { return session->isConnected(); });
    return connected;
}

void RLYTaskServer::postNotificationToAllSessions(const std::string& name, const Value::Dictionary& userInfo)
{
    for (const auto& session : connectedClientSessions()) session->postNotification(name, userInfo);
}

void RLYTaskServer::invalidate()
{
    if (mInvalidated) return;
    mInvalidated = true;
    // Each session leaves the list as it is invalidated.
    for (const auto& session : clientSessions()) session->invalidate();
}

bool RLYTaskServer::addSession(std::shared_ptr<RLYTaskSession> session)
{
    if (mInvalidated) return false;
    mSessions.push_back(std::move(session));
    return true;
}

void RLYTaskServer::removeSession(const RLYTaskSession& session)
{
    std::erase_if(mSessions, [&session](const auto& known) { return known.get() == &session; });
}
