#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services/NotifyService.h"
#include "platform/services/simulated/SimulatedCallbackExecutor.h"

// The simulated tablet's notify names, for one root: what the daemon posts is recorded in order,
// and tests post as the other processes of the tablet would, set states, and make registrations
// fail or states unreadable. Handlers of registrations run on the executor given at registration;
// observers of the notification centre are called through the callback executor.
class SimulatedNotifyService final : public NotifyService {
public:
    // The service of `root`, made on first use and kept for the process: everything of one root
    // (the daemon, the tablet's services, the tests) meets there, and nothing of another root.
    static std::shared_ptr<SimulatedNotifyService> forRoot(const std::filesystem::path& root);

    // A service of its own, for a test that needs no root.
    SimulatedNotifyService() = default;

    // The service.
    void post(std::string_view name) override;
    int registerDispatch(std::string name, Executor& executor, std::function<void(int token)> handler) override;
    void cancel(int token) override;
    std::optional<std::uint64_t> state(int token) const override;
    bool setState(int token, std::uint64_t state) override;
    [[nodiscard]] ObserverToken addObserver(std::string name, Delivery delivery,
                                            std::function<void(const std::string& name)> callback) override;
    void removeObserver(ObserverToken token) override;

    // Driving the tablet, as its other processes would. Nothing of this is recorded as posted.
    void simulatePost(std::string_view name);
    void setStateForName(std::string_view name, std::uint64_t state);
    // While set, registrations for the name fail.
    void setRegistrationFails(std::string_view name, bool fails);
    // While set, the name's state cannot be read through a token.
    void setStateUnreadable(std::string_view name, bool unreadable);
    void setCallbackExecutor(Executor& executor) { mCallbacks.choose(executor); }

    // Reading back.
    // The names the daemon posted, in order.
    std::vector<std::string> postedNames() const;
    // The state as set, readable or not; 0 for a name nobody set.
    std::uint64_t stateForName(std::string_view name) const;
    // The names of the registrations and observers not yet cancelled or removed, in the order
    // made, once per registration.
    std::vector<std::string> registeredNames() const;
    std::vector<std::string> observedNames() const;

    std::string_view className() const override { return "SimulatedNotifyService"; }

private:
    struct Registration;
    struct Observer;

    // Hands the post of `name` to every registration and observer of it.
    void deliver(std::string_view name);

    mutable std::mutex mMutex;
    SimulatedCallbackExecutor mCallbacks;
    std::map<int, std::shared_ptr<Registration>> mRegistrations;
    std::map<ObserverToken, std::shared_ptr<Observer>> mObservers;
    std::map<std::string, std::uint64_t, std::less<>> mStates;
    std::set<std::string, std::less<>> mFailingRegistrations;
    std::set<std::string, std::less<>> mUnreadableStates;
    std::vector<std::string> mPosted;
    int mNextToken = 0;
    ObserverToken mNextObserver = kNoObserver + 1;
};
