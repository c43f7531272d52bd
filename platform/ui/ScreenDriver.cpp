#include "platform/ui/ScreenDriver.h"

#include <memory>
#include <vector>

#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenSnapshot.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

bool fail(std::string* why, std::string reason)
{
    if (why) *why = std::move(reason);
    return false;
}

}  // namespace

bool ScreenDriver::perform(Window& window, const Action& action, std::string* why)
{
    window.layoutTree();
    std::shared_ptr<ViewController> shown = window.rootViewController();
    if (!shown) return fail(why, "nothing is on screen");
    while (shown->presentedViewController()) shown = shown->presentedViewController();
    const auto navigation = std::dynamic_pointer_cast<NavigationController>(shown);
    const auto controller = navigation ? navigation->topViewController() : shown;
    if (!controller) return fail(why, "nothing is on screen");

    if (const auto alert = std::dynamic_pointer_cast<AlertController>(controller)) {
        if (action.kind != Action::Kind::AlertButton) return fail(why, "an alert is on screen");
        if (!alert->tapAction(std::size_t(action.index))) return fail(why, "the alert has no such button");
        return true;
    }
    const auto& item = controller->navigationItem();
    switch (action.kind) {
    case Action::Kind::AlertButton: return fail(why, "no alert is on screen");
    case Action::Kind::Back:
        if (!navigation || navigation->viewControllers().size() < 2) return fail(why, "there is no screen to go back to");
        navigation->popViewController(true);
        return true;
    case Action::Kind::LeftButton:
    case Action::Kind::RightButton: {
        const auto& button = action.kind == Action::Kind::LeftButton ? item.leftBarButtonItem : item.rightBarButtonItem;
        if (!button) return fail(why, "there is no such button");
        if (!button->isEnabled()) return fail(why, "the button is disabled");
        button->tap();
        return true;
    }
    case Action::Kind::TapRow:
    case Action::Kind::Type: break;
    }
    const auto table = ScreenSnapshot::firstTable(controller->view());
    const auto cell = table ? table->cellForRowAtIndexPath({action.section, action.row}) : nullptr;
    if (!cell) return fail(why, "there is no such row");
    if (action.kind == Action::Kind::TapRow) {
        if (!cell->isUserInteractionEnabled()) return fail(why, "the row is disabled");
        table->tapRow({action.section, action.row});
        return true;
    }
    const auto inputs = ScreenSnapshot::textEntries(cell);
    if (action.index < 0 || action.index >= int(inputs.size())) return fail(why, "the row has no such text entry");
    const auto& input = inputs[std::size_t(action.index)];
    if (!input->becomeFirstResponder()) return fail(why, "the text entry does not take the keyboard");
    auto* keys = dynamic_cast<KeyInput*>(input.get());
    // Bounded: an entry that never empties (or refuses deletes) cannot hold the loop.
    for (std::size_t guard = 0; keys->hasText() && guard < 10000; ++guard) keys->deleteBackward();
    std::size_t start = 0;
    for (std::size_t i = 1; i <= action.text.size(); ++i) {
        if (i == action.text.size() || (static_cast<unsigned char>(action.text[i]) & 0xC0) != 0x80) {
            keys->insertText(std::string_view(action.text).substr(start, i - start));
            start = i;
        }
    }
    return true;
}
