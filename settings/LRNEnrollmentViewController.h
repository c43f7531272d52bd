/*
 * Keeps the student record, the entered code and the invitation together until the student accepts
 * or cancels. The sheet is its own table source and also the user cell's delegate, so edits reach
 * its members directly. An instance comes from make, which fills the users before the view loads,
 * and the button and keyboard observers follow in viewDidLoad.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/pane/OVKUserTableViewCellDelegate.h"
#include "platform/ui/TableViewController.h"

// Forward declarations are enough here because these types appear only behind pointers and
// references.
class BarButtonItem;
class LRNEnrollmentViewControllerDelegate;
class LRNPinEntryCell;
class Notification;
class OVKCourseInvitation;
class OVKUser;
class OVKUserTableViewCell;

// The sheet in which the student accepts a class invitation: the teacher and the class, the
// student's information as it will be sent, and the teacher's four-digit code. "Add" (enabled
// exactly when the information is valid and the code complete) hands all three to the delegate and
// closes the sheet; "Cancel" closes it without a word.
class LRNEnrollmentViewController final : public TableViewController, public OVKUserTableViewCellDelegate {
public:
    static constexpr double kHiddenHeaderHeight = 1.1920928955078125e-7;  // 2^-23: no header space

    // Either argument may be empty: without an invitation accept has nothing to hand over, and
    // without information the student is looked up or left blank.
    static std::shared_ptr<LRNEnrollmentViewController> make(std::shared_ptr<const OVKCourseInvitation> invitation,
                                                             const std::optional<Value::Dictionary>& defaultStudentInformation);
    // Removes the two keyboard observers.
    ~LRNEnrollmentViewController() override;
    std::string_view className() const override { return "LRNEnrollmentViewController"; }

    const std::shared_ptr<const OVKCourseInvitation>& invitation() const { return mInvitation; }
    void setDelegate(const std::shared_ptr<LRNEnrollmentViewControllerDelegate>& delegate) { mDelegate = delegate; }

    // Does not repeat the checks behind the button's state; a code that was never entered is
    // passed on as an empty string.
    void accept();
    void cancel();
    void pinCodeDidChange(Object& sender);
    void userTableViewCellDidEditUser(OVKUserTableViewCell& cell) override;
    void makeTableViewScrollableIfNeeded(const Notification& notification);
    // To be called after any change to the student or the code, as the button does not watch them
    // itself.
    void updateToolbarItems();

    const std::shared_ptr<OVKUser>& studentUser() const { return mStudentUser; }
    const std::shared_ptr<OVKUser>& instructorUser() const { return mInstructorUser; }
    bool shouldEditInPlace() const { return mShouldEditInPlace; }
    const std::shared_ptr<BarButtonItem>& acceptButton() const { return mAcceptButton; }

    int numberOfSectionsInTableView(TableView& tableView) override;
    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    std::optional<std::string> titleForHeaderInSection(TableView& tableView, int section) override;
    std::optional<std::string> titleForFooterInSection(TableView& tableView, int section) override;
    std::optional<double> heightForHeaderInSection(TableView& tableView, int section) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

private:
    // Private, so that instances are made by make and are owned by a shared_ptr, which sharedAs
    // relies on.
    LRNEnrollmentViewController() : TableViewController(TableView::Style::Grouped) {}
    std::shared_ptr<LRNPinEntryCell> pinEntryCell();
    std::shared_ptr<OVKUserTableViewCell> userCell();

    // Null until viewDidLoad.
    std::shared_ptr<BarButtonItem> mAcceptButton;
    // Set only in make, when neither given information nor a card supplied a student.
    bool mShouldEditInPlace = false;
    std::shared_ptr<OVKUser> mInstructorUser;
    std::shared_ptr<OVKUser> mStudentUser;
    // Empty until the code field first reports a change; after that it may hold an incomplete
    // code.
    std::optional<std::string> mPinCode;
    // Weak, so the sheet does not keep its owner alive; accept locks it at the moment of use.
    std::weak_ptr<LRNEnrollmentViewControllerDelegate> mDelegate;
    std::shared_ptr<const OVKCourseInvitation> mInvitation;
    // Kept from viewDidLoad to the destructor, which needs them to unregister.
    NotificationCenter::ObserverToken mKeyboardDidShow;
    NotificationCenter::ObserverToken mKeyboardDidHide;
};
