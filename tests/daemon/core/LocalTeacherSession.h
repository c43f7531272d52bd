#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/DaemonSettings.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/task/RLYTaskClientSession.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

// A teacher's device as a local client of the daemon: a task session over the local service that
// names its class (with the leader's address 10.0.0.1), its teacher and its token in its user info,
// as a teacher's session does; `classString` none names no class, as a client of the managed
// local class does. Connected before it is returned.
inline std::shared_ptr<RLYTaskClientSession> connectLocalTeacherSession(std::optional<std::string_view> classString,
                                                                        const std::string& clientToken,
                                                                        std::optional<std::string_view> instructor,
                                                                        RLYWireCoder::ClassSet resultClasses = {})
{
    Value::Dictionary userInfo{{std::string(OVKTaskClientSessionTokenUserInfoKey), clientToken}};
    if (classString)
        userInfo.emplace(std::string(OVKTaskClientSessionIdentifierUserInfoKey), std::string(*classString) + "@10.0.0.1");
    if (instructor) userInfo.emplace(std::string(OVKTaskClientInstructorIdentifierUserInfoKey), std::string(*instructor));
    auto session = RLYTaskClientSession::make(DaemonSettings::shared()->socketPath(), std::string(RLYWireMessage::kTaskInterface),
                                              std::move(userInfo), std::move(resultClasses));
    ErrorPtr error;
    EXPECT_TRUE(session->connect(&error)) << error->description();
    return session;
}
