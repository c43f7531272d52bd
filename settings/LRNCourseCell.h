#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/list/ListCell.h"

class ActivityIndicatorView;

// The row of a class or of an invitation on the root screen, with its status: invited (0),
// waiting for the teacher (1, a running spinner and "Waiting For Teacher…") or enrolled (2, the
// information button).
class LRNCourseCell final : public ListCell {
public:
    static constexpr std::string_view kClassName = "LRNCourseCell";
    static constexpr double kSpinnerSlotWidth = 20.0;
    static constexpr double kSpinnerMargin = 29.0;
    static constexpr double kValueSpacing = 9.0;
    static constexpr double kTitleSpacing = 3.0;

    static std::shared_ptr<LRNCourseCell> makeEmpty();
    std::string_view className() const override { return kClassName; }

    // Whatever style is asked for, the cell has a title and a value text.
    void setUp(Style style, const std::string& reuseIdentifier) override;

    std::int64_t courseStatus() const { return mCourseStatus; }
    void setCourseStatus(std::int64_t status);
    const std::shared_ptr<ActivityIndicatorView>& spinner() const { return mSpinner; }

    void layoutSubviews() override;

private:
    LRNCourseCell() = default;

    std::int64_t mCourseStatus = 0;
    std::shared_ptr<ActivityIndicatorView> mSpinner;
};
