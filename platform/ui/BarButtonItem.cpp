/*
 * Creates bar buttons and forwards a press to the action, with the target locked for the call.
 */
#include "platform/ui/BarButtonItem.h"

std::shared_ptr<BarButtonItem> BarButtonItem::make(std::string title, Style style, const std::shared_ptr<Object>& target, Action action)
{
    return std::shared_ptr<BarButtonItem>(new BarButtonItem(std::move(title), style, target, std::move(action)));
}

void BarButtonItem::tap()
{
    if (!mEnabled || !mAction) return;
    // The action may release this item, which it receives by reference.
    const auto keep = sharedAs<BarButtonItem>();
    if (const auto target = mTarget.lock()) mAction(*target, *this);
}
