#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/ViewController.h"

// An alert: a title, a message and buttons. A button dismisses the alert, then runs its handler.
class AlertController final : public ViewController {
public:
    enum class ActionStyle { Default, Cancel, Destructive };
    struct Action {
        std::string title;
        ActionStyle style = ActionStyle::Default;
        std::function<void()> handler;
    };

    static std::shared_ptr<AlertController> make(std::optional<std::string> title, std::optional<std::string> message);
    std::string_view className() const override { return "AlertController"; }

    const std::optional<std::string>& message() const { return mMessage; }
    void addAction(Action action) { mActions.push_back(std::move(action)); }
    const std::vector<Action>& actions() const { return mActions; }
    // The person presses button `index`; false when there is no such button.
    bool tapAction(std::size_t index);

private:
    AlertController() = default;
    std::optional<std::string> mMessage;
    std::vector<Action> mActions;
};
