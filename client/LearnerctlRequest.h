#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"

// A request that learnerctl sends by the name of its class, with the fields its user gave: on the
// wire it is that class's object, whatever classes this program knows. It is only ever sent.
class LearnerctlRequest final : public CodableObject {
public:
    LearnerctlRequest(std::string className, Value::Dictionary fields)
        : mClassName(std::move(className)), mFields(std::move(fields))
    {
    }

    std::string_view className() const override { return mClassName; }
    std::string description() const override;
    Value::Dictionary encode() const override { return mFields; }
    bool decode(const Value::Dictionary& dictionary, ErrorPtr* error) override;

private:
    const std::string mClassName;
    const Value::Dictionary mFields;
};
