/*
 * Checks that a class registry maps names to factories, refuses bad or repeated registrations and
 * copes with concurrent use. Two classes are put in the shared registry by namespace-scope
 * objects, which the tests then look up by name. Tests that register names of their own build a
 * local ClassRegistry, so nothing they add reaches the shared one. Since a name can be claimed by
 * more than one class, dynamic casts, not className(), show which class was really made.
 */
#include "platform/foundation/ClassRegistry.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

class RegistryTestNamedThing : public Object {
public:
    static constexpr std::string_view kClassName = "RegistryTestNamedThing";
    std::string_view className() const override { return kClassName; }
};

// Known only by what its instances answer.
class RegistryTestPlainThing : public Object {
public:
    std::string_view className() const override { return "RegistryTestPlainThing"; }
};

// Answers the same name as RegistryTestNamedThing, so only a dynamic cast can tell their instances
// apart.
class RegistryTestImpostor : public Object {
public:
    static constexpr std::string_view kClassName = "RegistryTestNamedThing";
    std::string_view className() const override { return kClassName; }
};

// These are constructed during static initialization, so both names are taken before a test body
// runs.
const ClassRegistration<RegistryTestNamedThing> namedRegistration;
const ClassRegistration<RegistryTestPlainThing> plainRegistration;

}  // namespace

TEST(ClassRegistryTests, StaticRegistrationMakesFreshInstancesByName)
{
    EXPECT_TRUE(namedRegistration.registered());
    EXPECT_TRUE(plainRegistration.registered());
    for (std::string_view name : {"RegistryTestNamedThing", "RegistryTestPlainThing"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(ClassRegistry::shared().contains(name));
        auto first = ClassRegistry::shared().make(name);
        auto second = ClassRegistry::shared().make(name);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->className(), name);
        // Both instances are still held here, so different pointers prove that two objects were
        // made.
        EXPECT_NE(first, second);
    }
    EXPECT_NE(std::dynamic_pointer_cast<RegistryTestNamedThing>(ClassRegistry::shared().make("RegistryTestNamedThing")), nullptr);
}

TEST(ClassRegistryTests, UnknownNamesMakeNothing)
{
    // A local registry knows nothing of the shared registrations, so even "RegistryTestNamedThing"
    // is unknown to it.
    ClassRegistry registry;
    for (std::string_view name : {"", "RegistryTestNamedThing", "OVKNoSuchRequest", "registrytestnamedthing"}) {
        EXPECT_FALSE(registry.contains(name)) << name;
        EXPECT_EQ(registry.make(name), nullptr) << name;
    }
}

TEST(ClassRegistryTests, ASecondClassUnderATakenNameIsRefused)
{
    ClassRegistration<RegistryTestImpostor> impostor;
    EXPECT_FALSE(impostor.registered());
    auto made = ClassRegistry::shared().make("RegistryTestNamedThing");
    EXPECT_NE(std::dynamic_pointer_cast<RegistryTestNamedThing>(made), nullptr);
    EXPECT_EQ(std::dynamic_pointer_cast<RegistryTestImpostor>(made), nullptr);

    ClassRegistry registry;
    EXPECT_TRUE(registry.registerClass("Thing", [] { return std::make_shared<RegistryTestPlainThing>(); }));
    EXPECT_FALSE(registry.registerClass("Thing", [] { return std::make_shared<RegistryTestNamedThing>(); }));
    EXPECT_FALSE(registry.registerClass("", [] { return std::make_shared<RegistryTestNamedThing>(); }));
    // A null factory is refused and must leave no entry behind, or contains() would promise a
    // class that make() cannot build.
    EXPECT_FALSE(registry.registerClass("Empty", nullptr));
    EXPECT_FALSE(registry.contains("Empty"));
    EXPECT_NE(std::dynamic_pointer_cast<RegistryTestPlainThing>(registry.make("Thing")), nullptr);
}

TEST(ClassRegistryTests, RegistersAndMakesFromManyThreads)
{
    ClassRegistry registry;
    std::atomic<int> accepted = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Every thread tries every name: each name is taken exactly once.
                if (registry.registerClass("Class" + std::to_string(i), [] { return std::make_shared<RegistryTestPlainThing>(); }))
                    ++accepted;
                // Whichever thread won the name, it must be usable as soon as this thread's own
                // attempt returns.
                EXPECT_NE(registry.make("Class" + std::to_string(i)), nullptr);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    // Of 8 * 50 = 400 attempts, one per name succeeds and 350 are refused.
    EXPECT_EQ(accepted, 50);
}
