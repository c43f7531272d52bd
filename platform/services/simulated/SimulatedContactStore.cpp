#include "platform/services/simulated/SimulatedContactStore.h"

#include <algorithm>

#include "platform/foundation/NotificationCenter.h"

std::optional<Contact> SimulatedContactStore::meContact() const
{
    std::lock_guard lock(mMutex);
    return mMe;
}

std::vector<Contact> SimulatedContactStore::contacts() const
{
    std::lock_guard lock(mMutex);
    return mContacts;
}

void SimulatedContactStore::setMeContact(std::optional<Contact> contact)
{
    {
        std::lock_guard lock(mMutex);
        mMe = std::move(contact);
    }
    didChange();
}

void SimulatedContactStore::saveContact(const Contact& contact)
{
    {
        std::lock_guard lock(mMutex);
        const auto found = std::find_if(mContacts.begin(), mContacts.end(), [&](const Contact& c) { return c.identifier == contact.identifier; });
        if (found == mContacts.end())
            mContacts.push_back(contact);
        else
            *found = contact;
    }
    didChange();
}

void SimulatedContactStore::removeContact(const std::string& identifier)
{
    {
        std::lock_guard lock(mMutex);
        std::erase_if(mContacts, [&](const Contact& c) { return c.identifier == identifier; });
    }
    didChange();
}

void SimulatedContactStore::didChange()
{
    NotificationCenter::defaultCenter()->post(std::string(kDidChangeNotification), sharedAs<Object>());
}
