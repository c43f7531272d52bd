#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"
#include "platform/services/Certificate.h"
#include "platform/services/CredentialStoreError.h"
#include "platform/services/Identity.h"

// The device's secure store of identities and certificates. Items live in access groups and are
// known by a persistent identifier: opaque bytes that callers keep in their property lists and
// compare byte for byte. Every call is safe from any thread.
class CredentialStore : public Object {
public:
    // A new key pair and a self-signed certificate for it, valid from now; not yet stored.
    virtual std::shared_ptr<const Identity> createIdentityWithCommonName(std::string_view commonName,
                                                                         const IdentityParameters& parameters,
                                                                         ErrorPtr* error) = 0;

    // Stores the item in the access group; answers its new persistent identifier.
    virtual std::optional<Value::Data> addItem(const Certificate& certificate, std::string_view accessGroup,
                                               ErrorPtr* error) = 0;
    virtual std::optional<Value::Data> addItem(const Identity& identity, std::string_view accessGroup,
                                               ErrorPtr* error) = 0;

    // The stored item, or nullptr when nothing (or nothing intact) has that identifier. The
    // identifier of an identity also gives the identity's certificate. An identity may be
    // answered undecoded (Identity::fromStoredForm): damage that only decoding finds shows at
    // its first use.
    virtual std::shared_ptr<const Certificate> copyCertificateWithPersistentID(const Value::Data& persistentID,
                                                                               ErrorPtr* error) = 0;
    virtual std::shared_ptr<const Identity> copyIdentityWithPersistentID(const Value::Data& persistentID,
                                                                         ErrorPtr* error) = 0;

    // True when an item was removed; removing what is not there is a failure.
    virtual bool removeItemWithPersistentID(const Value::Data& persistentID, ErrorPtr* error) = 0;

    // The persistent identifiers of what the access group holds, in no particular order: its
    // items, and what an add that never finished left of one (a key without its certificate),
    // which removeItemWithPersistentID removes too. An absent group holds nothing; none, with
    // why, when the group cannot be listed.
    virtual std::optional<std::vector<Value::Data>> persistentIDsInAccessGroup(std::string_view accessGroup, ErrorPtr* error) = 0;

    std::string_view className() const override { return "CredentialStore"; }
};
