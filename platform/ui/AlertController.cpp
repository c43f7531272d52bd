/*
 * Builds alerts and carries out button presses by index.
 */
#include "platform/ui/AlertController.h"

std::shared_ptr<AlertController> AlertController::make(std::optional<std::string> title, std::optional<std::string> message)
{
    auto alert = std::shared_ptr<AlertController>(new AlertController());
    alert->setTitle(std::move(title));
    alert->mMessage = std::move(message);
    return alert;
}

bool AlertController::tapAction(std::size_t index)
{
    if (index >= mActions.size()) return false;
    // Dismissal may drop the last outside owner; this reference keeps the alert alive until the
    // handler returns.
    const auto keep = sharedAs<AlertController>();
    // A copy, so that changes to mActions during dismissal cannot destroy the handler.
    const auto handler = mActions[index].handler;
    dismissViewController(true);
    if (handler) handler();
    return true;
}
