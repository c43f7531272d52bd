#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/foundation/Object.h"

// The two indicators the daemon can show in the status bar: that a teacher is looking at the
// screen (a screenshot was taken), and that a teacher is connected (nothing shows this one yet).
// Each is shown once and hidden once: the visibility flags guard the calls, so the status bar
// sees one removal for each addition. Main thread only.
class LRNActivityUI final : public Object {
public:
    static constexpr int kActiveConnectionStatusBarItem = 23;
    static constexpr int kScreenObserveStatusBarItem = 20;
    static constexpr std::uint32_t kScreenObserveStyleOverrides = 32;

    static std::shared_ptr<LRNActivityUI> sharedInstance();
    // A second one, for tests; the status bar is the process's.
    static std::shared_ptr<LRNActivityUI> make();

    bool isActiveConnectionIndicatorVisible() const { return mActiveConnectionIndicatorVisible; }
    void showActiveConnectionIndicator();
    void hideActiveConnectionIndicator();

    bool isScreenObserveIndicatorVisible() const { return mScreenObserveIndicatorVisible; }
    void showScreenObserveIndicator();
    void hideScreenObserveIndicator();

    std::string_view className() const override { return "LRNActivityUI"; }

private:
    LRNActivityUI() = default;

    bool mActiveConnectionIndicatorVisible = false;
    bool mScreenObserveIndicatorVisible = false;
};
