/*
 * Keeps registrations, each a weak target with an action and an event mask, and delivers events by
 * matching bits. Sending and counting skip dead targets; removeTarget also purges them.
 */
#include "platform/ui/Control.h"

void Control::addTarget(const std::shared_ptr<Object>& target, Action action, unsigned events)
{
    if (!target || !action || events == 0) return;
    // Duplicates are kept: a target added twice for an event is called twice and counted as two.
    mRegistrations.push_back({target, std::move(action), events});
}

void Control::removeTarget(const Object* target)
{
    std::erase_if(mRegistrations, [&](const Registration& registration) {
        const auto held = registration.target.lock();
        return !held || held.get() == target;
    });
}

std::size_t Control::targetCount(unsigned events) const
{
    std::size_t count = 0;
    for (const auto& registration : mRegistrations)
        if ((registration.events & events) && !registration.target.expired()) ++count;
    return count;
}

void Control::sendActionsForControlEvents(unsigned events)
{
    // An action may release the control while the loop still passes it as sender.
    const auto keep = sharedAs<Control>();
    // A copy: an action may add or remove targets.
    const auto registrations = mRegistrations;
    // A registration removed during the send still runs in this pass if its target is alive.
    for (const auto& registration : registrations) {
        if (!(registration.events & events)) continue;
        if (const auto target = registration.target.lock()) registration.action(*target, *this);
    }
}
