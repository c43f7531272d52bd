#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"

// The classes of the process by name: what the wire coder makes objects from, and what a task
// server's dispatch looks operation classes up in. Each class is registered once, with a factory
// that makes an empty instance; a codable class is then filled by decode() (see Codable.h).
// Safe to use from any thread, including from static initialisers of other libraries.
class ClassRegistry {
public:
    using Factory = std::function<std::shared_ptr<Object>()>;

    // The process's registry. Tests may also make registries of their own.
    static ClassRegistry& shared();

    ClassRegistry() = default;
    ClassRegistry(const ClassRegistry&) = delete;
    ClassRegistry& operator=(const ClassRegistry&) = delete;

    // False, and nothing changes, when the name is empty, the factory is empty, or another class
    // already holds the name: two classes under one name would make decoding depend on load order.
    bool registerClass(std::string name, Factory factory);
    bool contains(std::string_view name) const;
    // A new empty instance, or nullptr when no class of that name is registered.
    std::shared_ptr<Object> make(std::string_view name) const;
    // The names registered so far, in order.
    std::vector<std::string> names() const;

private:
    mutable std::shared_mutex mMutex;
    std::map<std::string, Factory, std::less<>> mFactories;
};

// Registers T in the shared registry at static-initialisation time, from a .cpp file:
//     static const ClassRegistration<OVKEmptyRequest> registration;
// The name is T::kClassName when T declares one, else what an instance's className() answers.
template <class T>
    requires std::derived_from<T, Object> && std::default_initializable<T>
class ClassRegistration {
public:
    ClassRegistration()
        : mRegistered(ClassRegistry::shared().registerClass(std::string(name()), [] { return std::make_shared<T>(); }))
    {
    }

    // False when another class already held the name.
    bool registered() const { return mRegistered; }

    static std::string name()
    {
        if constexpr (requires { T::kClassName; })
            return std::string(T::kClassName);
        else
            return std::string(T{}.className());
    }

private:
    bool mRegistered;
};
