#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/services/Contact.h"

// The device's contacts: the owner's own card and the others. Safe from any thread.
class ContactStore {
public:
    // Posted on the default notification centre, on the thread that changed the store, after
    // every change; the store is the object, there is no user info.
    static constexpr std::string_view kDidChangeNotification = "ContactStoreDidChangeNotification";

    virtual ~ContactStore() = default;

    // The owner's card ("me"), when the owner has one.
    virtual std::optional<Contact> meContact() const = 0;
    virtual std::vector<Contact> contacts() const = 0;

    // The tablet's store; nullptr without a tablet.
    static std::shared_ptr<ContactStore> shared();
};
