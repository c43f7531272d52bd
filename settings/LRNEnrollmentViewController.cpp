/*
 * Runs the sheet from the choice of a student record to the hand-over of the accepted invitation.
 * make settles which student and teacher are shown, and the table then presents them in three
 * one-row sections. Edits in the user cell and the code cell come back through callbacks that
 * update mStudentUser and mPinCode and then re-evaluate the "Add" button. accept reads both
 * members, calls the delegate and dismisses the sheet, while keyboard notifications decide
 * separately whether the table may scroll.
 */
#include "settings/LRNEnrollmentViewController.h"

#include "platform/foundation/Notification.h"
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextMeasurer.h"
#include "platform/ui/ToolkitNotifications.h"
#include "settings/LRNEnrollmentViewControllerDelegate.h"
#include "settings/LRNPinEntryCell.h"
#include "settings/LRNPinEntryView.h"
#include "settings/LRNTeacherAndClassCell.h"

namespace {

constexpr std::string_view kUserCell = "UserCell";
constexpr std::string_view kTeacherCell = "TeacherCell";
constexpr std::string_view kPinEntryCell = "PinEntryCell";

// The values are the table's section indexes, so they must stay consecutive from zero and agree
// with numberOfSectionsInTableView.
enum Section { kTeacherSection = 0, kInformationSection = 1, kCodeSection = 2 };

// A missing key or a value that is not a number counts as 0, so a notification without a frame
// describes a keyboard of no size.
double number(const Value::Dictionary& userInfo, std::string_view key)
{
    const auto found = userInfo.find(key);
    return found == userInfo.end() ? 0 : found->second.number().value_or(0);
}

}  // namespace

// Picks the student in order of preference: the given information, then the user's own card, then
// a blank user to be filled in on the sheet. Absent and empty information are treated alike.
// mStudentUser is therefore set before the sheet is returned, and later code dereferences it
// without a test.
std::shared_ptr<LRNEnrollmentViewController> LRNEnrollmentViewController::make(std::shared_ptr<const OVKCourseInvitation> invitation,
                                                                               const std::optional<Value::Dictionary>& defaultStudentInformation)
{
    auto sheet = std::shared_ptr<LRNEnrollmentViewController>(new LRNEnrollmentViewController());
    sheet->mInvitation = std::move(invitation);
    if (defaultStudentInformation && !defaultStudentInformation->empty())
        sheet->mStudentUser = OVKUser::makeWithDictionary(*defaultStudentInformation);
    // Information that itself came from the card is replaced by the card as it is now. If no card
    // can be had, the given information stays.
    if (!sheet->mStudentUser || sheet->mStudentUser->isMeCardUser())
        if (auto card = OVKUser::meCardUser()) sheet->mStudentUser = std::move(card);
    if (!sheet->mStudentUser) {
        sheet->mStudentUser = std::make_shared<OVKUser>();
        // With nothing known about the student, the cell opens for typing and viewDidAppear puts
        // the focus there.
        sheet->mShouldEditInPlace = true;
    }
    sheet->mInstructorUser = std::make_shared<OVKUser>();
    // Without an invitation the teacher stays a blank user, so the teacher cell still has an
    // object to show.
    if (sheet->mInvitation) {
        sheet->mInstructorUser->displayName = sheet->mInvitation->instructorName;
        sheet->mInstructorUser->userImageData = sheet->mInvitation->instructorImageData;
    }
    return sheet;
}

LRNEnrollmentViewController::~LRNEnrollmentViewController()
{
    NotificationCenter::defaultCenter()->removeObserver(mKeyboardDidShow);
    NotificationCenter::defaultCenter()->removeObserver(mKeyboardDidHide);
}

void LRNEnrollmentViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    const auto table = tableView();
    table->setRowHeight(TableView::kAutomaticDimension);
    table->setEstimatedRowHeight(44.0);
    table->registerCellClass(std::string(kUserCell), "OVKUserTableViewCell");
    table->registerCellClass(std::string(kTeacherCell), std::string(LRNTeacherAndClassCell::kClassName));
    table->registerCellClass(std::string(kPinEntryCell), std::string(LRNPinEntryCell::kClassName));

    mAcceptButton = BarButtonItem::make(OVKLocalizedString("Add"), BarButtonItem::Style::Done, sharedAs<Object>(),
                                        [](Object& target, BarButtonItem&) { static_cast<LRNEnrollmentViewController&>(target).accept(); });
    // No code has been entered at this point, so the button starts disabled; updateToolbarItems
    // enables it later.
    mAcceptButton->setEnabled(false);
    navigationItem().rightBarButtonItem = mAcceptButton;
    navigationItem().title = OVKFormat(OVKLocalizedString("Add %@"), {mInvitation ? mInvitation->courseName : std::string()});
    navigationItem().leftBarButtonItem = BarButtonItem::make(OVKLocalizedString("Cancel"), BarButtonItem::Style::Plain, sharedAs<Object>(),
                                                             [](Object& target, BarButtonItem&) {
                                                                 static_cast<LRNEnrollmentViewController&>(target).cancel();
                                                             });
    // The observers hold the sheet weakly. A strong reference stored in the notification center
    // would keep the sheet alive, and the destructor that removes the observers would never run.
    const std::weak_ptr<LRNEnrollmentViewController> weak = sharedAs<LRNEnrollmentViewController>();
    const auto observe = [&](std::string_view name) {
        return NotificationCenter::defaultCenter()->addObserver(std::string(name), nullptr, [weak](const Notification& notification) {
            if (const auto self = weak.lock()) self->makeTableViewScrollableIfNeeded(notification);
        });
    };
    mKeyboardDidShow = observe(kKeyboardDidShowNotification);
    mKeyboardDidHide = observe(kKeyboardDidHideNotification);
}

void LRNEnrollmentViewController::viewDidAppear(bool animated)
{
    TableViewController::viewDidAppear(animated);
    const auto user = userCell();
    // A blank name takes the focus before the code does, and the return keeps the code field from
    // taking it away again. On a later appearance a complete code is left alone, so the keyboard
    // does not come up for it.
    if (mShouldEditInPlace && user && !user->textLabel()->hasText()) {
        user->becomeFirstResponder();
        return;
    }
    const auto code = pinEntryCell();
    if (code && TextMeasurer::characterCount(code->pinEntryView()->stringValue()) != LRNPinEntryView::kCodeLength) code->becomeFirstResponder();
}

// Looks the cell up in the table on each call instead of storing it. The result is null when the
// table gives no cell for that row or one of another type, so callers check it.
std::shared_ptr<LRNPinEntryCell> LRNEnrollmentViewController::pinEntryCell()
{
    return std::dynamic_pointer_cast<LRNPinEntryCell>(tableView()->cellForRowAtIndexPath({kCodeSection, 0}));
}

std::shared_ptr<OVKUserTableViewCell> LRNEnrollmentViewController::userCell()
{
    return std::dynamic_pointer_cast<OVKUserTableViewCell>(tableView()->cellForRowAtIndexPath({kInformationSection, 0}));
}

int LRNEnrollmentViewController::numberOfSectionsInTableView(TableView&) { return 3; }

int LRNEnrollmentViewController::numberOfRowsInSection(TableView&, int) { return 1; }

std::shared_ptr<TableViewCell> LRNEnrollmentViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    switch (indexPath.section) {
    case kTeacherSection: {
        auto cell = std::dynamic_pointer_cast<LRNTeacherAndClassCell>(tableView.dequeueReusableCell(std::string(kTeacherCell)));
        if (!cell) return nullptr;
        cell->setTeacher(mInstructorUser);
        cell->setCourseName(mInvitation ? mInvitation->courseName : std::string());
        return cell;
    }
    case kInformationSection: {
        auto cell = std::dynamic_pointer_cast<OVKUserTableViewCell>(tableView.dequeueReusableCell(std::string(kUserCell)));
        if (!cell) return nullptr;
        cell->setUser(mStudentUser);
        cell->setDelegate(sharedAs<LRNEnrollmentViewController>());
        // Follows the choice made in make: in-place editing is on just for the blank user.
        cell->setEditingInPlace(mShouldEditInPlace);
        cell->setPresentingViewController(sharedAs<LRNEnrollmentViewController>());
        return cell;
    }
    default: {
        auto cell = std::dynamic_pointer_cast<LRNPinEntryCell>(tableView.dequeueReusableCell(std::string(kPinEntryCell)));
        if (!cell) return nullptr;
        // A dequeued cell may have served this sheet before. Removing the target first keeps one
        // change of the code from being reported twice.
        cell->pinEntryView()->removeTarget(this);
        cell->pinEntryView()->addTarget(
            sharedAs<Object>(), [](Object& target, Control& sender) { static_cast<LRNEnrollmentViewController&>(target).pinCodeDidChange(sender); },
            Control::kEventEditingChanged);
        return cell;
    }
    }
}

std::optional<std::string> LRNEnrollmentViewController::titleForHeaderInSection(TableView&, int section)
{
    if (section == kInformationSection) return OVKLocalizedString("MY INFORMATION");
    return std::nullopt;
}

std::optional<std::string> LRNEnrollmentViewController::titleForFooterInSection(TableView&, int section)
{
    if (section != kCodeSection) return std::nullopt;
    return OVKLocalizedString("Adding this class allows the teacher to access and control your Tabrix, including opening apps, navigating to "
                              "websites and document pages, to assist you with learning in the classroom.");
}

std::optional<double> LRNEnrollmentViewController::heightForHeaderInSection(TableView&, int section)
{
    if (section == kTeacherSection) return kHiddenHeaderHeight;
    return std::nullopt;
}

// A tap moves the keyboard focus and selects nothing, hence the empty result. Tapping the
// information row closes the code's keyboard, tapping the code row opens it, and the teacher row
// does neither.
std::optional<IndexPath> LRNEnrollmentViewController::willSelectRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    const auto code = pinEntryCell();
    if (code && indexPath.section == kInformationSection) code->resignFirstResponder();
    if (code && indexPath.section == kCodeSection) code->becomeFirstResponder();
    return std::nullopt;
}

void LRNEnrollmentViewController::updateToolbarItems()
{
    // An edit may be reported before viewDidLoad has made the button; there is nothing to update
    // then.
    if (!mAcceptButton) return;
    // The code's length is counted in characters, not bytes. With a valid student, "123" leaves
    // the button disabled and "1234" enables it; deleting a digit disables it again.
    mAcceptButton->setEnabled(mStudentUser->isValid() && mPinCode && TextMeasurer::characterCount(*mPinCode) == LRNPinEntryView::kCodeLength);
}

void LRNEnrollmentViewController::pinCodeDidChange(Object& sender)
{
    const auto* entry = dynamic_cast<LRNPinEntryView*>(&sender);
    if (!entry) return;
    // The text is stored even while incomplete, so that shortening a full code is noticed too.
    mPinCode = entry->stringValue();
    updateToolbarItems();
}

void LRNEnrollmentViewController::userTableViewCellDidEditUser(OVKUserTableViewCell& cell)
{
    // The sheet keeps its own copy, so the information to be sent does not share an object with
    // the cell.
    mStudentUser = cell.user()->copy();
    updateToolbarItems();
}

void LRNEnrollmentViewController::accept()
{
    // Holds the sheet until the method returns, since the delegate or the dismissal may release
    // the last other reference to it.
    const auto keep = sharedAs<LRNEnrollmentViewController>();
    // Editing ends before the information is read, so a change reported while the keyboard closes
    // is still included.
    view()->endEditing();
    const Value::Dictionary information = mStudentUser->dictionaryValue();
    // If the delegate is gone or there is no invitation, nothing is handed over, yet the sheet
    // closes all the same.
    if (const auto delegate = mDelegate.lock(); delegate && mInvitation)
        delegate->didAcceptInvitationWithCourseIdentifier(*this, mInvitation->courseIdentifier, information, mPinCode.value_or(""));
    dismissViewController(true);
}

void LRNEnrollmentViewController::cancel()
{
    // As in accept, the sheet must outlive its own dismissal.
    const auto keep = sharedAs<LRNEnrollmentViewController>();
    if (const auto code = pinEntryCell()) code->resignFirstResponder();
    dismissViewController(true);
}

// Serves both the shown and the hidden notification: the state is worked out afresh from the
// keyboard's final frame, so no earlier value has to be restored.
void LRNEnrollmentViewController::makeTableViewScrollableIfNeeded(const Notification& notification)
{
    const auto& info = notification.userInfo();
    const Rect keyboard(number(info, kKeyboardFrameEndXKey), number(info, kKeyboardFrameEndYKey), number(info, kKeyboardFrameEndWidthKey),
                        number(info, kKeyboardFrameEndHeightKey));
    const auto table = tableView();
    // The table's bounds are converted to window coordinates first, because the overlap with the
    // keyboard makes sense only when both rectangles use one coordinate space.
    const Rect covered = table->convertRectToWindow(table->bounds()).intersection(keyboard);
    const auto navigation = navigationController();
    const double barHeight = navigation ? navigation->navigationBar()->frame().height() : 0;
    // For a table 600 high, a keyboard covering 250 and a bar of 44, 306 remain visible, so
    // content 400 high scrolls. With nothing covered 556 remain, and the same content stays fixed.
    const double visible = table->frame().height() - covered.height() - barHeight;
    table->setScrollEnabled(table->contentSize().height > visible);
}
