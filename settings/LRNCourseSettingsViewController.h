#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/orvellakit/pane/OVKUserTableViewCellDelegate.h"
#include "platform/ui/list/ListController.h"

class OVKCourse;
class OVKCourseEnrollmentController;
class OVKUser;
class OrvellaSettingsViewController;
class RLYTaskClientOperation;

// The screen of one class, opened from its row on the root screen: its teachers (picture or
// avatar, name, class name), the student as the class knows them (editable in a class the student
// joined, not in a managed one) and, for a class the student joined, "Remove This Class". It asks
// the daemon, through the root's proxy, to change the student's information, for each user's
// picture (at most one fetch in flight per user; what arrives is kept while the screen lives) and
// to leave the class. The teachers are listed in the course's order of their identifiers.
class LRNCourseSettingsViewController final : public ListController, public OVKUserTableViewCellDelegate {
public:
    static constexpr std::string_view kClassName = "LRNCourseSettingsViewController";
    static constexpr std::string_view kLeaveButtonIdentifier = "leaveButton";

    static std::shared_ptr<LRNCourseSettingsViewController> make();
    std::string_view className() const override { return kClassName; }

    const std::shared_ptr<OVKCourse>& course() const { return mCourse; }
    const std::shared_ptr<OVKUser>& student() const { return mStudent; }
    // By user identifier, in the course's order.
    const std::vector<std::pair<std::string, std::shared_ptr<OVKUser>>>& instructorsByIdentifier() const { return mInstructors; }
    const std::map<std::string, Value::Data, std::less<>>& userImageCache() const { return mUserImageCache; }
    std::size_t imageFetchesInFlight() const { return mImageFetchOperationsByUserIdentifier.size(); }

    // Every request of this screen goes through the root's proxy.
    std::shared_ptr<RLYTaskClientOperation> enqueuedOperationForRequest(std::shared_ptr<Object> request);
    void leaveCourse();
    void loadImagesForAllUsers();
    void loadImageForUser(const std::shared_ptr<OVKUser>& user);

    void userTableViewCellDidEditUser(OVKUserTableViewCell& cell) override;
    void willDisplayCell(TableView& tableView, TableViewCell& cell, const IndexPath& indexPath) override;
    bool shouldHighlightRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override;

private:
    LRNCourseSettingsViewController() = default;
    std::shared_ptr<OrvellaSettingsViewController> root() const;
    std::shared_ptr<OVKUser> userWithIdentifier(std::string_view identifier) const;
    void fetchUserImageOperationDidFinish(RLYTaskClientOperation& operation, const std::shared_ptr<OVKUser>& user);
    void setUserPropertiesOperationDidFinish(RLYTaskClientOperation& operation, const std::shared_ptr<OVKUser>& previous,
                                             const std::shared_ptr<OVKUser>& edited);

    std::shared_ptr<OVKCourseEnrollmentController> mEnrollmentController;
    std::shared_ptr<OVKCourse> mCourse;
    std::map<std::string, std::shared_ptr<RLYTaskClientOperation>, std::less<>> mImageFetchOperationsByUserIdentifier;
    std::map<std::string, Value::Data, std::less<>> mUserImageCache;
    std::shared_ptr<OVKUser> mStudent;
    std::vector<std::pair<std::string, std::shared_ptr<OVKUser>>> mInstructors;
};
