#include "platform/foundation/ObservableProperties.h"

#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableObject.h"

namespace {

using Options = ObservableProperties::Options;
using Token = ObservableProperties::ObservationToken;

struct Call {
    std::string key;
    Value value;
    friend bool operator==(const Call&, const Call&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Call& call) { return out << call.key << " = " << call.value.description(); }
};
using Calls = std::vector<Call>;

ObservableProperties::Handler recordInto(Calls& calls)
{
    return [&calls](std::string_view key, const Value& value) { calls.push_back({std::string(key), value}); };
}

class TestMonitor : public Object, public ObservableObject {
public:
    explicit TestMonitor(std::string primary)
    {
        mProperties.declare("primaryOpenBundleID", Value(std::move(primary)));
        mProperties.declare("secondaryOpenBundleID");
    }
    const ObservableProperties& observableProperties() const override { return mProperties; }
    void setPrimary(Value value) { mProperties.setIfChanged("primaryOpenBundleID", std::move(value)); }

private:
    ObservableProperties mProperties;
};

class TestDevice : public Object, public ObservableObject {
public:
    TestDevice()
    {
        mProperties.declare("lockState", Value(1));
        mProperties.declare("name", Value("Tabrix"));
        mProperties.declare("managementLockPasscode");
        mProperties.declare("openApplicationMonitor");
        mProperties.addDependency("primaryOpenApplication", "openApplicationMonitor", "primaryOpenBundleID");
    }
    const ObservableProperties& observableProperties() const override { return mProperties; }
    ObservableProperties mProperties;
};

}  // namespace

TEST(ObservablePropertiesTests, EachOptionDeliversWhatItSays)
{
    struct Case {
        Options options;
        Calls atRegistration;
        Calls afterSet;
    };
    const Case cases[] = {
        {Options::None, {}, {{"lockState", Value()}}},
        {Options::New, {}, {{"lockState", Value(2)}}},
        {Options::NewAndInitial, {{"lockState", Value(1)}}, {{"lockState", Value(1)}, {"lockState", Value(2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.options));
        TestDevice device;
        Calls calls;
        Token token = device.mProperties.observe("lockState", c.options, recordInto(calls));
        EXPECT_EQ(calls, c.atRegistration);
        device.mProperties.set("name", Value("other"));
        device.mProperties.set("lockState", Value(2));
        EXPECT_EQ(calls, c.afterSet);
        EXPECT_EQ(device.mProperties.get("lockState"), Value(2));
    }
}

TEST(ObservablePropertiesTests, SetAlwaysNotifiesSetIfChangedComparesFirst)
{
    TestDevice device;
    Calls calls;
    Token token = device.mProperties.observe("lockState", Options::New, recordInto(calls));

    device.mProperties.set("lockState", Value(1));
    device.mProperties.set("lockState", Value(1));
    EXPECT_EQ(calls.size(), 2u) << "every set notifies, equal or not";

    calls.clear();
    EXPECT_FALSE(device.mProperties.setIfChanged("lockState", Value(1)));
    EXPECT_TRUE(calls.empty());
    // Equality is strict by kind: a boolean or a real is a change from the integer 1.
    EXPECT_TRUE(device.mProperties.setIfChanged("lockState", Value(true)));
    EXPECT_TRUE(device.mProperties.setIfChanged("lockState", Value(1.0)));
    EXPECT_TRUE(device.mProperties.setIfChanged("lockState", Value(3)));
    EXPECT_EQ(calls, (Calls{{"lockState", Value(true)}, {"lockState", Value(1.0)}, {"lockState", Value(3)}}));
    EXPECT_EQ(device.mProperties.get("lockState"), Value(3));
}

TEST(ObservablePropertiesTests, LookUpTellsNoSuchKeyFromAnEmptyValue)
{
    TestDevice device;
    const Value* passcode = device.mProperties.lookup("managementLockPasscode");
    ASSERT_NE(passcode, nullptr);
    EXPECT_TRUE(passcode->isNull());
    EXPECT_EQ(device.mProperties.lookup("noSuchProperty"), nullptr);
    EXPECT_TRUE(device.mProperties.get("noSuchProperty").isNull());
    ASSERT_NE(device.mProperties.lookup("primaryOpenApplication"), nullptr) << "a dependent key is a property";
    EXPECT_TRUE(device.mProperties.lookup("primaryOpenApplication")->isNull());
    EXPECT_EQ(device.mProperties.keys(), (std::vector<std::string>{"lockState", "managementLockPasscode", "name",
                                                                   "openApplicationMonitor", "primaryOpenApplication"}));
}

TEST(ObservablePropertiesTests, ObserversRemovedDuringDeliveryAreNotCalledAgain)
{
    TestDevice device;
    Calls first, second, third, late;
    Token secondToken, selfToken, lateToken;
    Token firstToken = device.mProperties.observe("lockState", Options::New, [&](std::string_view key, const Value& value) {
        first.push_back({std::string(key), value});
        secondToken.cancel();  // another observer, later in this delivery
        firstToken.cancel();   // itself, while running
        lateToken = device.mProperties.observe("lockState", Options::New, recordInto(late));
    });
    secondToken = device.mProperties.observe("lockState", Options::New, recordInto(second));
    Token thirdToken = device.mProperties.observe("lockState", Options::New, recordInto(third));

    device.mProperties.set("lockState", Value(2));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(third.size(), 1u);
    EXPECT_TRUE(late.empty()) << "an observer added during a delivery hears the next change";

    device.mProperties.set("lockState", Value(3));
    EXPECT_EQ(first.size(), 1u);
    EXPECT_TRUE(second.empty());
    EXPECT_EQ(third.size(), 2u);
    EXPECT_EQ(late, (Calls{{"lockState", Value(3)}}));

    secondToken.cancel();  // twice is harmless
    {
        Token scoped = device.mProperties.observe("lockState", Options::New, recordInto(second));
    }
    device.mProperties.set("lockState", Value(4));
    EXPECT_TRUE(second.empty()) << "a destroyed token ends its observation";
}

TEST(ObservablePropertiesTests, ObservationsAndOwnersMayEndInAnyOrder)
{
    Calls calls;
    Token outlivesTable;
    {
        TestDevice device;
        outlivesTable = device.mProperties.observe("lockState", Options::New, recordInto(calls));
    }
    outlivesTable.cancel();  // the table is gone: nothing to do

    // A handler that drops the table's owner in the middle of a delivery.
    auto device = std::make_shared<TestDevice>();
    std::weak_ptr<TestDevice> weakDevice = device;
    Token dropping = device->mProperties.observe("lockState", Options::New, [&](std::string_view, const Value&) { device.reset(); });
    Token after = device->mProperties.observe("lockState", Options::New, recordInto(calls));
    device->mProperties.set("lockState", Value(2));
    EXPECT_TRUE(weakDevice.expired());
    EXPECT_EQ(calls.size(), 1u) << "the delivery in progress finishes";
}

TEST(ObservablePropertiesTests, ObserveAllHearsEveryKeyInRegistrationOrder)
{
    TestDevice device;
    std::vector<std::string> order;
    Calls all;
    Token one = device.mProperties.observe("name", Options::New, [&](std::string_view, const Value&) { order.push_back("one"); });
    Token every = device.mProperties.observeAll(Options::New, [&](std::string_view key, const Value& value) {
        order.push_back("all");
        all.push_back({std::string(key), value});
    });
    Token two = device.mProperties.observe("name", Options::New, [&](std::string_view, const Value&) { order.push_back("two"); });

    device.mProperties.set("name", Value("Tablet"));
    device.mProperties.set("lockState", Value(2));
    EXPECT_EQ(order, (std::vector<std::string>{"one", "all", "two", "all"}));
    EXPECT_EQ(all, (Calls{{"name", Value("Tablet")}, {"lockState", Value(2)}}));

    Calls initial;
    Token withInitial = device.mProperties.observeAll(Options::NewAndInitial, recordInto(initial));
    EXPECT_EQ(initial, (Calls{{"lockState", Value(2)},
                              {"managementLockPasscode", Value()},
                              {"name", Value("Tablet")},
                              {"openApplicationMonitor", Value()},
                              {"primaryOpenApplication", Value()}}));
}

TEST(ObservablePropertiesTests, DependentKeyFollowsTheHeldObjectAndItsReplacements)
{
    TestDevice device;
    Calls calls;
    std::vector<std::string> allKeys;
    Token token = device.mProperties.observe("primaryOpenApplication", Options::None, recordInto(calls));
    Token everything = device.mProperties.observeAll(Options::None, [&](std::string_view key, const Value&) { allKeys.emplace_back(key); });

    auto first = std::make_shared<TestMonitor>("com.example.first");
    std::weak_ptr<TestMonitor> weakFirst = first;
    device.mProperties.set("openApplicationMonitor", Value(first));
    EXPECT_EQ(calls.size(), 1u) << "the object was replaced";
    EXPECT_EQ(device.mProperties.get("primaryOpenApplication"), Value("com.example.first"));

    first->setPrimary(Value("com.example.notes"));
    EXPECT_EQ(calls.size(), 2u) << "the held object's key changed";
    EXPECT_EQ(device.mProperties.get("primaryOpenApplication"), Value("com.example.notes"));

    Calls initial;
    Token withInitial = device.mProperties.observe("primaryOpenApplication", Options::NewAndInitial, recordInto(initial));
    EXPECT_EQ(initial, (Calls{{"primaryOpenApplication", Value("com.example.notes")}}));

    auto second = std::make_shared<TestMonitor>("com.example.second");
    device.mProperties.set("openApplicationMonitor", Value(second));
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(initial.back(), (Call{"primaryOpenApplication", Value("com.example.second")}));

    first->setPrimary(Value("com.example.stale"));
    EXPECT_EQ(calls.size(), 3u) << "the replaced object is no longer heard";
    first.reset();
    EXPECT_TRUE(weakFirst.expired()) << "nothing but the property held the replaced object";

    second->setPrimary(Value("com.example.maps"));
    EXPECT_EQ(calls.size(), 4u);
    EXPECT_EQ(initial.back(), (Call{"primaryOpenApplication", Value("com.example.maps")}));

    device.mProperties.set("openApplicationMonitor", Value());
    EXPECT_EQ(calls.size(), 5u) << "set to null";
    EXPECT_TRUE(device.mProperties.get("primaryOpenApplication").isNull());
    EXPECT_EQ(initial.back(), (Call{"primaryOpenApplication", Value()}));
    second->setPrimary(Value("com.example.gone"));
    EXPECT_EQ(calls.size(), 5u);

    // Every notification of the dependent key reached the all-keys observer too, after the
    // change of the object key it follows.
    EXPECT_EQ(allKeys, (std::vector<std::string>{"openApplicationMonitor", "primaryOpenApplication", "primaryOpenApplication",
                                                 "openApplicationMonitor", "primaryOpenApplication", "primaryOpenApplication",
                                                 "openApplicationMonitor", "primaryOpenApplication"}));
}

TEST(ObservablePropertiesTests, AHeldObjectOutlivingTheTableTellsNobody)
{
    auto monitor = std::make_shared<TestMonitor>("com.example.first");
    Calls calls;
    {
        TestDevice device;
        device.mProperties.set("openApplicationMonitor", Value(monitor));
        Token token = device.mProperties.observe("primaryOpenApplication", Options::New, recordInto(calls));
        monitor->setPrimary(Value("com.example.second"));
        EXPECT_EQ(calls.size(), 1u);
    }
    monitor->setPrimary(Value("com.example.third"));
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(monitor->observableProperties().get("primaryOpenBundleID"), Value("com.example.third"));
}
