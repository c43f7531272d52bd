#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYError.h"

// One request an operation's validateRequest() is given, and what it must answer.
struct RequestValidationCase {
    using Validate = bool (*)(const std::shared_ptr<Object>&, ErrorPtr*);

    std::string name;
    Validate validate;
    std::shared_ptr<Object> request;
    // None: valid.
    std::optional<std::string> keyPath;
    // Of the refusal: the task layer's (RLYErrorDomain) or the product's (OVKErrorDomain).
    std::string_view domain = RLYErrorDomain;
};

// For each case: the answer with an error slot and without one; a refusal is error 2 of the
// case's domain whose user info holds the key path alone, under that domain's invalid-parameter key.
void expectRequestValidation(std::span<const RequestValidationCase> cases);
