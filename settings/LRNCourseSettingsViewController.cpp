/*
 * Shows one class: its teachers, the student's own information and, for an unmanaged class, a
 * button to leave it. viewDidLoad() finds the class through the parent screen and the row that
 * opened this one, then copies its users; buildSpecifiers() makes rows that carry only
 * identifiers, and willDisplayCell() matches these back to the users. Edits, pictures and leaving
 * go out as requests through the root screen's daemon proxy. Results of edits and picture fetches
 * come back to handlers that update the user objects and reload the row concerned.
 */
#include "settings/LRNCourseSettingsViewController.h"

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Log.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/management/GVFControlGroupRequests.h"
#include "platform/orvellakit/pane/OVKCourseEnrollmentController.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/pane/OVKUserTableViewCell.h"
#include "platform/orvellakit/product/OVKCourse.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/orvellakit/product/OVKUserRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/ui/Image.h"
#include "platform/ui/list/Specifier.h"
#include "settings/LRNTeacherAndClassCell.h"
#include "settings/OrvellaSettingsViewController.h"

namespace {

const bool registered = ClassRegistry::shared().registerClass(std::string(LRNCourseSettingsViewController::kClassName),
                                                              [] { return LRNCourseSettingsViewController::make(); });

// The request that gives a class the names of `user` (none: cleared) and its user source. Its
// picture is left alone: what the screen shows is the picture it fetched from the daemon.
std::shared_ptr<OVKSetUserPropertiesRequest> requestToSetProperties(const OVKUser& user)
{
    const auto nameValue = [](const std::optional<std::string>& name) { return name ? Value(*name) : Value::null(); };
    auto request = std::make_shared<OVKSetUserPropertiesRequest>();
    request->userIdentifier = user.userIdentifier;
    request->displayName = nameValue(user.displayName);
    request->givenName = nameValue(user.givenName);
    request->familyName = nameValue(user.familyName);
    request->phoneticGivenName = nameValue(user.phoneticGivenName);
    request->phoneticFamilyName = nameValue(user.phoneticFamilyName);
    request->userSource = user.userSource ? *user.userSource : Value::null();
    return request;
}

// Picture data that an image can be made of, of some size.
bool isPicture(const Value::Data& data)
{
    // Data that can't be decoded, or that gives an image of empty size, is refused.
    const auto image = Image::makeWithData(data);
    return image && !image->size().isEmpty();
}

}  // namespace

std::shared_ptr<LRNCourseSettingsViewController> LRNCourseSettingsViewController::make()
{
    return std::shared_ptr<LRNCourseSettingsViewController>(new LRNCourseSettingsViewController());
}

std::shared_ptr<OrvellaSettingsViewController> LRNCourseSettingsViewController::root() const
{
    // Null when the parent is gone, since it is held weakly, or when it is a different kind of
    // screen.
    return std::dynamic_pointer_cast<OrvellaSettingsViewController>(parentController());
}

std::shared_ptr<RLYTaskClientOperation> LRNCourseSettingsViewController::enqueuedOperationForRequest(std::shared_ptr<Object> request)
{
    const auto parent = root();
    // Without a root screen or its proxy nothing is sent and the result is null, so callers must
    // check it before adding a target.
    if (!parent || !parent->studentProxy()) return nullptr;
    return parent->studentProxy()->enqueuedOperationForRequest(std::move(request));
}

void LRNCourseSettingsViewController::viewDidLoad()
{
    ListController::viewDidLoad();
    mImageFetchOperationsByUserIdentifier.clear();
    mUserImageCache.clear();
    const auto parent = root();
    mEnrollmentController = parent ? parent->enrollmentController() : nullptr;
    // The opening row's identifier is the class identifier. Without a parent, a row or a matching
    // class, mCourse stays null and the screen has no rows.
    mCourse = mEnrollmentController && specifier() ? mEnrollmentController->courseWithIdentifier(specifier()->identifier()) : nullptr;
    mInstructors.clear();
    mStudent = nullptr;
    if (mCourse) {
        setTitle(mCourse->courseName);
        for (const auto& [identifier, teacher] : mCourse->instructorsByIdentifier) {
            if (!teacher || !teacher->userIdentifier) continue;
            // Copies are kept so that pictures and edits made here don't alter the user objects
            // held by the course. Teachers without an identifier are left out, as their rows
            // couldn't be matched to them.
            mInstructors.emplace_back(*teacher->userIdentifier, teacher->copy());
        }
        // A class without a user gets an empty one; having no display name, it produces no
        // information section.
        mStudent = mCourse->courseUser ? mCourse->courseUser->copy() : std::make_shared<OVKUser>();
    }
    // Comes last because it needs mCourse and the copied users.
    loadImagesForAllUsers();
}

void LRNCourseSettingsViewController::viewWillAppear(bool animated)
{
    ListController::viewWillAppear(animated);
    // Rebuilds on each appearance. A list requested before viewDidLoad() found the class would
    // have been cached empty and would otherwise stay so.
    reloadSpecifiers();
}

// With two teachers, a named student and an unmanaged class, this gives three sections: two
// teacher rows, one student row and the button. The first group is added even when there are no
// teachers.
std::vector<std::shared_ptr<Specifier>> LRNCourseSettingsViewController::buildSpecifiers()
{
    std::vector<std::shared_ptr<Specifier>> rows;
    if (!mCourse) return rows;
    rows.push_back(Specifier::group());
    for (const auto& [identifier, teacher] : mInstructors) {
        // Untitled: willDisplayCell() fills the cell from the user found by this identifier.
        auto row = Specifier::make(std::nullopt, Specifier::Kind::Static);
        row->setCellClassName(std::string(LRNTeacherAndClassCell::kClassName));
        row->setIdentifier(identifier);
        rows.push_back(std::move(row));
    }
    if (mStudent && mStudent->displayName) {
        rows.push_back(Specifier::group(OVKLocalizedString("MY INFORMATION")));
        auto row = Specifier::make(std::nullopt, Specifier::Kind::Static);
        row->setCellClassName("OVKUserTableViewCell");
        row->setIdentifier(mStudent->userIdentifier.value_or(""));
        rows.push_back(std::move(row));
    }
    if (!mCourse->managed) {
        rows.push_back(Specifier::group());
        auto leave = Specifier::make(OVKLocalizedString("Remove This Class"), Specifier::Kind::Button);
        leave->setIdentifier(std::string(kLeaveButtonIdentifier));
        // The specifier holds its target weakly, so this screen and its rows don't keep each other
        // alive. The cast relies on the target being this controller, as passed in the same call.
        leave->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier&) { static_cast<LRNCourseSettingsViewController&>(target).leaveCourse(); });
        rows.push_back(std::move(leave));
    }
    return rows;
}

std::shared_ptr<OVKUser> LRNCourseSettingsViewController::userWithIdentifier(std::string_view identifier) const
{
    // Teachers are searched first, so a teacher is returned if the student has the same
    // identifier.
    for (const auto& [teacherIdentifier, teacher] : mInstructors)
        if (teacherIdentifier == identifier) return teacher;
    if (mStudent && mStudent->userIdentifier && *mStudent->userIdentifier == identifier) return mStudent;
    return nullptr;
}

void LRNCourseSettingsViewController::willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath)
{
    ListController::willDisplayCell(tableView, cell, indexPath);
    const auto specifier = specifierAtIndexPath(indexPath);
    if (!specifier || !mCourse) return;
    const auto user = userWithIdentifier(specifier->identifier());
    if (!user) return;
    // Compares the objects, not the identifiers: only the very object held in mStudent counts as
    // the student.
    const bool isStudent = user == mStudent;
    if (auto* userCell = dynamic_cast<OVKUserTableViewCell*>(&cell)) {
        userCell->setUser(user);
        // The cell reports finished edits to this screen, through userTableViewCellDidEditUser().
        userCell->setDelegate(sharedAs<LRNCourseSettingsViewController>());
        // Without a presenting screen the cell has nowhere to show its editor.
        userCell->setPresentingViewController(isStudent && !mCourse->managed ? sharedAs<ViewController>() : nullptr);
    } else if (auto* teacherCell = dynamic_cast<LRNTeacherAndClassCell*>(&cell); teacherCell && !isStudent) {
        teacherCell->setTeacher(user);
        teacherCell->setCourseName(mCourse->courseName.value_or(""));
    }
}

bool LRNCourseSettingsViewController::shouldHighlightRowAtIndexPath(TableView&, const IndexPath& indexPath)
{
    const auto specifier = specifierAtIndexPath(indexPath);
    // Replaces the base rule: only the leave button highlights, and the user rows don't.
    return specifier && specifier->identifier() == kLeaveButtonIdentifier;
}

// Shows the edit at once and sends it to the daemon in parallel; the finish handler puts the
// former user back if the request fails.
void LRNCourseSettingsViewController::userTableViewCellDidEditUser(OVKUserTableViewCell& cell)
{
    if (!mCourse || !cell.user()) return;
    auto request = requestToSetProperties(*cell.user());
    request->courseIdentifier = mCourse->courseIdentifier;
    // Both objects go into the handler: previous is what to return to, and edited identifies which
    // edit the answer belongs to. The copy separates the screen's user from the one the cell goes
    // on holding.
    const auto previous = mStudent;
    const auto edited = cell.user()->copy();
    if (auto operation = enqueuedOperationForRequest(std::move(request))) {
        operation->addTarget(
            sharedAs<Object>(),
            [previous, edited](Object& target, Operation& ended, const Value&) {
                static_cast<LRNCourseSettingsViewController&>(target).setUserPropertiesOperationDidFinish(static_cast<RLYTaskClientOperation&>(ended),
                                                                                                          previous, edited);
            },
            Operation::kEventDidFinish);
    }
    // Replaced before the reload, so that the redrawn row finds the edited user.
    mStudent = edited;
    reloadSpecifierID(mStudent->userIdentifier.value_or(""), false);
}

void LRNCourseSettingsViewController::setUserPropertiesOperationDidFinish(RLYTaskClientOperation& operation, const std::shared_ptr<OVKUser>& previous,
                                                                          const std::shared_ptr<OVKUser>& edited)
{
    if (!operation.error()) {
        Log::general().info("Updated student information for class: %{public}@", mCourse.get());
        return;
    }
    Log::general().error("Failed to set user properties: %{public}@", operation.error()->verboseDescription());
    // The daemon kept what it had: so does the screen, unless a later edit replaced it meanwhile.
    if (mStudent != edited) return;
    mStudent = previous;
    reloadSpecifierID(mStudent ? mStudent->userIdentifier.value_or("") : std::string(), false);
    // The alert is shown by the root screen, and is left out if that screen is gone.
    if (const auto parent = root()) parent->presentErrorAlert(operation.error());
}

// Sends the request to leave and closes the screen without waiting for the answer; no handler is
// attached to the operation.
void LRNCourseSettingsViewController::leaveCourse()
{
    const auto opened = specifier();
    if (!opened) return;
    const auto identifier = GVFControlGroupIdentifier::fromString(opened->identifier());
    // An identifier that can't be parsed as a control group sends nothing and leaves the screen
    // open.
    if (!identifier) return;
    auto request = std::make_shared<GVFLeaveControlGroupRequest>();
    request->groupIdentifier = identifier;
    enqueuedOperationForRequest(std::move(request));
    popController(true);
}

void LRNCourseSettingsViewController::loadImagesForAllUsers()
{
    for (const auto& [identifier, teacher] : mInstructors) loadImageForUser(teacher);
    if (mStudent) loadImageForUser(mStudent);
}

// Tries the cache first, then a fetch already under way, and only then asks the daemon. Users
// without a picture identifier cause no request.
void LRNCourseSettingsViewController::loadImageForUser(const std::shared_ptr<OVKUser>& user)
{
    if (!user || !user->userIdentifier || !mCourse) return;
    const std::string& identifier = *user->userIdentifier;
    if (const auto cached = mUserImageCache.find(identifier); cached != mUserImageCache.end()) {
        user->userImageData = cached->second;
        // Reloading by identifier does nothing if the user has no row, such as a student without a
        // display name.
        reloadSpecifierID(identifier, false);
        return;
    }
    if (!user->imageIdentifier || mImageFetchOperationsByUserIdentifier.contains(identifier)) return;
    auto request = std::make_shared<OVKFetchUserImageRequest>();
    request->courseIdentifier = mCourse->courseIdentifier;
    request->userIdentifier = identifier;
    auto operation = enqueuedOperationForRequest(std::move(request));
    if (!operation) return;
    operation->addTarget(
        sharedAs<Object>(),
        [user](Object& target, Operation& ended, const Value&) {
            static_cast<LRNCourseSettingsViewController&>(target).fetchUserImageOperationDidFinish(static_cast<RLYTaskClientOperation&>(ended), user);
        },
        Operation::kEventDidFinish, Value(std::shared_ptr<const Object>(user)));
    // Recorded only once the request is queued; the entry blocks a second fetch for the same user
    // until the finish handler erases it.
    mImageFetchOperationsByUserIdentifier.emplace(identifier, std::move(operation));
}

void LRNCourseSettingsViewController::fetchUserImageOperationDidFinish(RLYTaskClientOperation& operation, const std::shared_ptr<OVKUser>& user)
{
    const std::string identifier = user->userIdentifier.value_or("");
    // Erased before the result is looked at, so a failed or unusable answer doesn't block a later
    // attempt.
    mImageFetchOperationsByUserIdentifier.erase(identifier);
    if (operation.error()) {
        Log::general().error("Failed to fetch image for user %{public}@", user.get());
        return;
    }
    const auto result = operation.resultObject().objectAs<OVKFetchUserImageResultObject>();
    // An answer without a usable picture changes nothing: the user keeps the picture it had and
    // the cache gets no entry.
    if (!result || !result->userImageData || !isPicture(*result->userImageData)) return;
    // Stored by identifier as well as on the user, so that another user object with the same
    // identifier can take it without a new fetch.
    mUserImageCache[identifier] = *result->userImageData;
    user->userImageData = *result->userImageData;
    reloadSpecifierID(identifier, false);
}
