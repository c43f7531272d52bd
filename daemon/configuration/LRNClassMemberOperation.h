#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/configuration/LRNControlGroupEnrollmentRecord.h"
#include "daemon/core/LRNTaskOperation.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/product/OVKUser.h"

// The base of the operations that read or change one member of a class, the student (the class's
// group user) or a teacher, named by the class and a user identifier.
class LRNClassMemberOperation : public LRNTaskOperation {
protected:
    using LRNTaskOperation::LRNTaskOperation;

    // The member of `record` named `userIdentifier`: the group user when its identifier is that
    // one, else the teacher stored under it; nullptr when neither.
    static std::shared_ptr<OVKUser> memberOfRecord(const LRNControlGroupEnrollmentRecord& record,
                                                   const std::optional<std::string>& userIdentifier);
    // Product-domain 12 {"kOVKItemNameErrorKey": `itemName`}.
    static ErrorPtr noSuchItemError(std::string itemName);

    // A copy of the class's record to change, or nullptr with an error: 12 when the student has no
    // record of the class or the session may not change it (a teacher's session changes its own
    // class only), 5 for a managed class (a change would land in the ad-hoc file and be lost).
    std::shared_ptr<LRNControlGroupEnrollmentRecord> changeableRecordCopy(
        const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier, ErrorPtr* error) const;
    // The copy to change and the member in it, as changeableRecordCopy() and memberOfRecord() find
    // them; when either is missing, this operation ends with the error (12 naming the user for an
    // unknown member) and the answer is false.
    bool findChangeableMemberOrEnd(const std::shared_ptr<const GVFControlGroupIdentifier>& courseIdentifier,
                                   const std::optional<std::string>& userIdentifier,
                                   std::shared_ptr<LRNControlGroupEnrollmentRecord>& record, std::shared_ptr<OVKUser>& member);
    // Gives `member` the picture `data`, stored first, or none without data, and notes its new
    // identifier (or the null value) in `changes` under LRNUserPropertiesImageIdentifierKey. The
    // picture it replaces stays until the record is saved: the manager then removes the pictures
    // that no stored record names, and a save that fails leaves the stored record, picture and
    // all, as it was. False, with the manager's error and `member` untouched, when the picture
    // could not be stored.
    static bool replaceMemberImage(OVKUser& member, const Value::Data* data, Value::Dictionary& changes, ErrorPtr* error);
    // Saves the changed record; then tells the device-property observer (and so the subscribed
    // teachers) what changed of `member` (the record's student or one of its teachers):
    // LRNUserPropertiesDidChangeNotificationName with this operation as object. False, with the
    // manager's error, when the record could not be saved; the picture stored for the change
    // (`storedImageIdentifier`) is then removed again, and the stored record keeps naming its old
    // one. A saved record's old pictures are removed by the manager.
    bool saveRecordAndPostChanges(const LRNControlGroupEnrollmentRecord& record, const std::shared_ptr<OVKUser>& member,
                                  Value::Dictionary changes, const std::optional<std::string>& storedImageIdentifier, ErrorPtr* error);
};
