#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/services/ContactStore.h"

// The simulated tablet's contacts, in memory: empty until a test (or the tablet's owner) adds to
// it. Every change posts the store's did-change notification.
class SimulatedContactStore final : public Object, public ContactStore {
public:
    std::string_view className() const override { return "SimulatedContactStore"; }

    std::optional<Contact> meContact() const override;
    std::vector<Contact> contacts() const override;

    // Drive: the owner's card (none to remove it), and the other cards by identifier.
    void setMeContact(std::optional<Contact> contact);
    void saveContact(const Contact& contact);
    void removeContact(const std::string& identifier);

private:
    void didChange();

    mutable std::mutex mMutex;
    std::optional<Contact> mMe;
    std::vector<Contact> mContacts;
};
