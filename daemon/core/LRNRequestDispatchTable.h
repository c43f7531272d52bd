#pragma once

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/core/LRNTaskOperation.h"
#include "daemon/core/LRNTaskOperationContext.h"
#include "daemon/core/LRNTaskOperationDelegate.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/orvellakit/task/RLYWireCoder.h"

// The requests the daemon's task server serves, each with the operation of the same stem: the
// table that the name rule is applied within. A request class is served only when its operation
// class registers here for it, so operations the daemon makes itself (an invitation, a consent
// prompt, a long-running lock) can never be reached by a client naming them.
//
// The name rule: the request class's name begins with "OVK" or "GVF" and ends with "Request"; the
// last "Request" becomes "Operation", the first three characters are dropped, and "LRN" is put in
// front ("OVKFetchBooksRequest" is served by "LRNFetchBooksOperation").
//
// Entries are added at static-initialisation time (LRNRequestDispatchRegistration) and only read
// after that.
class LRNRequestDispatchTable {
public:
    using Factory = std::function<std::shared_ptr<LRNTaskOperation>(
        std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
        std::weak_ptr<LRNTaskOperationDelegate> delegate)>;
    using Validator = std::function<bool(const std::shared_ptr<Object>& request, ErrorPtr* error)>;

    struct Entry {
        std::string operationClassName;
        Factory make;
        Validator validate;
        // The classes the request's objects hold, which the wire must decode too.
        RLYWireCoder::ClassSet heldClasses;
    };

    // The daemon's table.
    static LRNRequestDispatchTable& shared();

    LRNRequestDispatchTable() = default;
    LRNRequestDispatchTable(const LRNRequestDispatchTable&) = delete;
    LRNRequestDispatchTable& operator=(const LRNRequestDispatchTable&) = delete;

    // The operation class name the rule derives from a request class name; none when the name
    // does not follow the rule.
    static std::optional<std::string> operationClassNameForRequestClassName(std::string_view requestClassName);

    // False, and nothing changes, when the entry's operation is not the one the rule names for
    // the request, or the request is served already.
    bool add(std::string_view requestClassName, Entry entry);
    // The entry serving a request of that class; nullptr when the name does not follow the rule
    // or no operation of the derived name is registered for it.
    const Entry* entryForRequestClassName(std::string_view requestClassName) const;

    RLYWireCoder::ClassSet requestClassNames() const;
    RLYWireCoder::ClassSet heldClassNames() const;

private:
    std::map<std::string, Entry, std::less<>> mEntries;
};

// Serves Request with Operation in the shared table, from a .cpp file at static-initialisation
// time:
//     static const LRNRequestDispatchRegistration<LRNEmptyOperation, OVKEmptyRequest> registration;
// Operation has a static make(request, context, delegate) and a static validateRequest(request, error).
template <class Operation, class Request>
class LRNRequestDispatchRegistration {
public:
    explicit LRNRequestDispatchRegistration(std::initializer_list<std::string_view> heldClasses = {})
    {
        RLYWireCoder::ClassSet held;
        for (std::string_view name : heldClasses) held.emplace(name);
        mRegistered = LRNRequestDispatchTable::shared().add(
            Request::kClassName,
            {std::string(Operation::kClassName),
             [](std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
                std::weak_ptr<LRNTaskOperationDelegate> delegate) -> std::shared_ptr<LRNTaskOperation> {
                 return Operation::make(std::move(request), std::move(context), std::move(delegate));
             },
             [](const std::shared_ptr<Object>& request, ErrorPtr* error) { return Operation::validateRequest(request, error); },
             std::move(held)});
    }

    bool registered() const { return mRegistered; }

private:
    bool mRegistered = false;
};
