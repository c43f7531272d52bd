/*
 * Fires a tap's action if the recogniser is enabled and its weakly held target still exists.
 */
#include "platform/ui/TapGestureRecognizer.h"

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::make(const std::shared_ptr<Object>& target, Action action)
{
    return std::shared_ptr<TapGestureRecognizer>(new TapGestureRecognizer(target, std::move(action)));
}

void TapGestureRecognizer::recognize()
{
    if (!mEnabled) return;
    if (const auto target = mTarget.lock()) {
        // Keeps the recogniser and its action alive until the action returns.
        const auto keep = sharedAs<TapGestureRecognizer>();
        mAction(*target, *this);
    }
}
