#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/foundation/NotificationCenter.h"

namespace {

class Sender final : public Object {
public:
    std::string_view className() const override { return "Sender"; }
};

// Runs `action` when destroyed: lets a handler's captures act as they are released.
struct OnDestroy {
    std::function<void()> action;
    ~OnDestroy() { action(); }
};

TEST(NotificationCenterTests, DeliversSynchronouslyInRegistrationOrderToMatchingNames)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    auto record = [&](std::string who) { return [&calls, who](const Notification& n) { calls.push_back(who + ":" + n.name()); }; };
    [[maybe_unused]] const auto first = center.addObserver("A", nullptr, record("first"));
    [[maybe_unused]] const auto other = center.addObserver("B", nullptr, record("other"));
    [[maybe_unused]] const auto every = center.addObserver("", nullptr, record("every"));
    [[maybe_unused]] const auto second = center.addObserver("A", nullptr, record("second"));

    center.post("A");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:A", "every:A", "second:A"}));
    calls.clear();
    center.post("B");
    EXPECT_EQ(calls, (std::vector<std::string>{"other:B", "every:B"}));
    calls.clear();
    center.post("C");
    EXPECT_EQ(calls, (std::vector<std::string>{"every:C"}));
}

TEST(NotificationCenterTests, HandsOverObjectAndUserInfoIncludingNullValues)
{
    NotificationCenter center;
    auto sender = std::make_shared<Sender>();
    std::optional<Notification> received;
    [[maybe_unused]] const auto token = center.addObserver("Changed", nullptr, [&](const Notification& n) { received = n; });

    center.post("Changed", sender, {{"Missing", Value::null()}, {"Count", 3}});
    ASSERT_TRUE(received);
    EXPECT_EQ(received->name(), "Changed");
    EXPECT_EQ(received->object(), sender);
    ASSERT_EQ(received->userInfo().size(), 2u);
    EXPECT_TRUE(received->userInfo().at("Missing").isNull());
    EXPECT_EQ(received->userInfo().at("Count"), Value(3));
    EXPECT_NE(received->description().find("Changed"), std::string::npos);

    center.post("Changed");
    EXPECT_EQ(received->object(), nullptr);
    EXPECT_TRUE(received->userInfo().empty());
}

TEST(NotificationCenterTests, ObjectFilterMatchesBySenderIdentity)
{
    auto sender = std::make_shared<Sender>();
    auto other = std::make_shared<Sender>();
    struct Case {
        const char* label;
        std::shared_ptr<const Object> filter;
        std::shared_ptr<Object> posted;
        bool delivered;
    };
    const Case cases[] = {
        {"no filter, sender", nullptr, sender, true},
        {"no filter, no object", nullptr, nullptr, true},
        {"filter, same sender", sender, sender, true},
        {"filter, other sender", sender, other, false},
        {"filter, no object", sender, nullptr, false},
    };
    for (const Case& c : cases) {
        NotificationCenter center;
        bool delivered = false;
        [[maybe_unused]] const auto token = center.addObserver("N", c.filter, [&](const Notification&) { delivered = true; });
        center.post("N", c.posted);
        EXPECT_EQ(delivered, c.delivered) << c.label;
    }
}

TEST(NotificationCenterTests, ObjectFilterIsHeldWeaklyAndMatchesNothingOnceGone)
{
    NotificationCenter center;
    auto sender = std::make_shared<Sender>();
    std::weak_ptr<Sender> watch = sender;
    int calls = 0;
    const auto token = center.addObserver("N", sender, [&](const Notification&) { ++calls; });
    sender.reset();
    EXPECT_TRUE(watch.expired());

    // Fresh objects may land at the old address; none of them is the filter.
    for (int i = 0; i < 8; ++i) center.post("N", std::make_shared<Sender>());
    center.post("N");
    EXPECT_EQ(calls, 0);
    center.removeObserver(token);
}

TEST(NotificationCenterTests, ObserverRemovedDuringDeliveryIsNotCalledAfterwards)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::ObserverToken self, victim;
    self = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("self");
        center.removeObserver(self);
    });
    [[maybe_unused]] const auto killer = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("killer");
        center.removeObserver(victim);
    });
    victim = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("victim"); });
    [[maybe_unused]] const auto last = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("last"); });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"self", "killer", "last"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"killer", "last"}));
}

TEST(NotificationCenterTests, ObserverAddedDuringDeliveryWaitsForTheNextPost)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    NotificationCenter::ObserverToken added;
    [[maybe_unused]] const auto adder = center.addObserver("N", nullptr, [&](const Notification&) {
        calls.push_back("adder");
        if (!added) added = center.addObserver("N", nullptr, [&](const Notification&) { calls.push_back("added"); });
    });

    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"adder"}));
    calls.clear();
    center.post("N");
    EXPECT_EQ(calls, (std::vector<std::string>{"adder", "added"}));
}

TEST(NotificationCenterTests, HandlersRunWithoutTheLockSoTheyMayPostAgain)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    [[maybe_unused]] const auto outer = center.addObserver("Outer", nullptr, [&](const Notification&) {
        calls.push_back("outer");
        center.post("Inner");
        calls.push_back("outer done");
    });
    [[maybe_unused]] const auto inner = center.addObserver("Inner", nullptr, [&](const Notification&) { calls.push_back("inner"); });
    center.post("Outer");
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner", "outer done"}));
}

TEST(NotificationCenterTests, RemovalIsHarmlessTwiceAndReleasesTheHandler)
{
    NotificationCenter center;
    NotificationCenter other;
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> watch = capture;
    int calls = 0;
    const auto token = center.addObserver("N", nullptr, [&calls, capture](const Notification&) { ++calls; });
    const auto foreign = other.addObserver("N", nullptr, [&calls](const Notification&) { ++calls; });
    capture.reset();

    center.removeObserver(foreign);  // another center's token names nothing here
    center.removeObserver(NotificationCenter::ObserverToken());
    center.post("N");
    EXPECT_EQ(calls, 1);

    center.removeObserver(token);
    EXPECT_TRUE(watch.expired());
    center.removeObserver(token);
    center.post("N");
    EXPECT_EQ(calls, 1);
    other.post("N");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTests, ReleasingAHandlerMayRemoveOtherObservers)
{
    NotificationCenter center;
    [[maybe_unused]] const auto bystander = center.addObserver("N", nullptr, [](const Notification&) {});
    auto guard = std::make_shared<OnDestroy>(OnDestroy{[&] { center.removeObserver(bystander); }});
    const auto token = center.addObserver("N", nullptr, [guard](const Notification&) {});
    guard.reset();
    center.removeObserver(token);  // would deadlock if the handler died under the lock

    // Same when the handler goes with a filter that is gone.
    auto sender = std::make_shared<Sender>();
    [[maybe_unused]] const auto other = center.addObserver("N", nullptr, [](const Notification&) {});
    auto filtered = std::make_shared<OnDestroy>(OnDestroy{[&] { center.removeObserver(other); }});
    [[maybe_unused]] const auto filteredToken = center.addObserver("N", sender, [filtered](const Notification&) {});
    filtered.reset();
    sender.reset();
    center.post("N");
    int calls = 0;
    [[maybe_unused]] const auto probe = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenterTests, PostFromAnotherThreadDeliversOnThatThreadBeforeReturning)
{
    auto center = NotificationCenter::defaultCenter();
    EXPECT_EQ(center, NotificationCenter::defaultCenter());
    std::thread::id deliveredOn;
    const auto token = center->addObserver("N", nullptr, [&](const Notification&) { deliveredOn = std::this_thread::get_id(); });
    std::thread::id posterThread;
    bool deliveredBeforeReturn = false;
    std::thread poster([&] {
        posterThread = std::this_thread::get_id();
        center->post("N");
        deliveredBeforeReturn = deliveredOn == posterThread;
    });
    poster.join();
    EXPECT_TRUE(deliveredBeforeReturn);
    EXPECT_NE(deliveredOn, std::this_thread::get_id());
    center->removeObserver(token);
}

TEST(NotificationCenterTests, ObserversMayComeAndGoFromOtherThreadsWhilePosting)
{
    NotificationCenter center;
    std::atomic<int> steadyCalls = 0;
    [[maybe_unused]] const auto steady = center.addObserver("N", nullptr, [&](const Notification&) { ++steadyCalls; });
    constexpr int kPosts = 500;
    std::atomic<bool> stop = false;
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&, t] {
            while (!stop) {
                const auto token = center.addObserver(t % 2 ? "N" : "", nullptr, [](const Notification&) {});
                center.removeObserver(token);
            }
        });
    }
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) center.post("N", nullptr, {{"i", i}});
    });
    poster.join();
    stop = true;
    for (auto& churner : churners) churner.join();
    EXPECT_EQ(steadyCalls, kPosts);
}

}  // namespace
