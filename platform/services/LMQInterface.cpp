#include "platform/services/LMQInterface.h"

#include <algorithm>
#include <utility>

LMQInterface::LMQInterface(std::string protocolName, std::vector<std::string> callNames)
    : mProtocolName(std::move(protocolName)), mCallNames(std::move(callNames))
{
}

std::shared_ptr<const LMQInterface> LMQInterface::withProtocol(std::string protocolName, std::vector<std::string> callNames)
{
    return std::make_shared<const LMQInterface>(std::move(protocolName), std::move(callNames));
}

bool LMQInterface::declaresCall(std::string_view callName) const
{
    return std::find(mCallNames.begin(), mCallNames.end(), callName) != mCallNames.end();
}

std::string LMQInterface::description() const
{
    std::string text = "<LMQInterface " + mProtocolName + ":";
    for (const std::string& name : mCallNames) text += " " + name;
    return text + ">";
}
