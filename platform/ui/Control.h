#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/View.h"

// A view that sends events to targets: taps, value changes and the editing events of text entry.
// Targets are held weakly; one that is gone is skipped.
class Control : public View {
public:
    enum Event : unsigned {
        kEventTouchUpInside = 1u << 0,
        kEventValueChanged = 1u << 1,
        kEventEditingDidBegin = 1u << 2,
        kEventEditingChanged = 1u << 3,
        kEventEditingDidEnd = 1u << 4,
        kEventEditingDidEndOnExit = 1u << 5,
    };
    using Action = std::function<void(Object& target, Control& sender)>;

    static std::shared_ptr<Control> make() { return std::shared_ptr<Control>(new Control()); }
    std::string_view className() const override { return "Control"; }

    bool isEnabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }

    void addTarget(const std::shared_ptr<Object>& target, Action action, unsigned events);
    // Removes every action of `target`.
    void removeTarget(const Object* target);
    // How many live targets listen to any of `events`.
    std::size_t targetCount(unsigned events) const;
    // Calls, in the order they were added, the actions registered for any of `events`.
    void sendActionsForControlEvents(unsigned events);

protected:
    Control() = default;

private:
    struct Registration {
        std::weak_ptr<Object> target;
        Action action;
        unsigned events;
    };
    std::vector<Registration> mRegistrations;
    bool mEnabled = true;
};
