#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

// The description of an inter-process interface, built from a protocol: the protocol's name and
// the names of the calls it declares. A connection lets through only the calls of the interface it
// was given for the other side. Immutable, so safe to share between threads.
class LMQInterface final : public Object {
public:
    static std::shared_ptr<const LMQInterface> withProtocol(std::string protocolName, std::vector<std::string> callNames);

    const std::string& protocolName() const { return mProtocolName; }
    const std::vector<std::string>& callNames() const { return mCallNames; }
    bool declaresCall(std::string_view callName) const;

    std::string_view className() const override { return "LMQInterface"; }
    std::string description() const override;

    LMQInterface(std::string protocolName, std::vector<std::string> callNames);

private:
    const std::string mProtocolName;
    const std::vector<std::string> mCallNames;
};
