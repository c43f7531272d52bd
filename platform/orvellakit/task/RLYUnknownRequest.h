#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Object.h"

// What a request of a class the receiving side does not serve decodes to. It answers the class
// name it arrived with, so that dispatch looks that name up, finds nothing and answers that it
// does not serve it (RLYErrorDomain 403 with the name), as for any other request it has no
// operation for. It has no fields and no wire form of its own.
class RLYUnknownRequest final : public Object {
public:
    explicit RLYUnknownRequest(std::string receivedClassName) : mReceivedClassName(std::move(receivedClassName)) {}

    std::string_view className() const override { return mReceivedClassName; }
    // "<RLYUnknownRequest: <class name>>"
    std::string description() const override;

private:
    const std::string mReceivedClassName;
};
