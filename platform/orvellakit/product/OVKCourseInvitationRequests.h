#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"

// The requests about class invitations: the one a teacher's invitation session sends, those with
// which the student's own programs browse, list and accept invitations, and joining a class from
// an invitation the client holds.

// A teacher invites the student to a class. Served only on the invitation sessions' own server;
// runs until the student is enrolled, or the invitation is replaced or cancelled.
class OVKInviteToCourseRequest final : public Codable<OVKInviteToCourseRequest> {
public:
    static constexpr std::string_view kClassName = "OVKInviteToCourseRequest";

    std::shared_ptr<const OVKCourseInvitation> invitation;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("invitation", &OVKInviteToCourseRequest::invitation)};
        return fields;
    }
};

// Accepts the live invitation of a class with the code the teacher shows; without a code the
// student is asked for it. The student information is keyed by the ad-hoc configuration's student
// keys (OVKConstants.h); without it the default student information is used. Ends with no result
// once the acceptance has gone to the teacher: the teacher's answer arrives through the
// notifications of a browse request.
class OVKAcceptCourseInvitationRequest final : public Codable<OVKAcceptCourseInvitationRequest> {
public:
    static constexpr std::string_view kClassName = "OVKAcceptCourseInvitationRequest";

    std::shared_ptr<const GVFControlGroupIdentifier> courseIdentifier;
    // A secret: never described.
    std::optional<std::string> pin;
    std::optional<Value::Dictionary> studentInformation;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseIdentifier", &OVKAcceptCourseInvitationRequest::courseIdentifier),
                                              secretField("pin", &OVKAcceptCourseInvitationRequest::pin),
                                              field("studentInformation", &OVKAcceptCourseInvitationRequest::studentInformation)};
        return fields;
    }
};

// Browses for invitations until cancelled (then the task layer's 404), passing on as its own
// notifications the invitations found and lost and the teachers' answers.
class OVKBrowseForCourseInvitationsRequest final : public Codable<OVKBrowseForCourseInvitationsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKBrowseForCourseInvitationsRequest";
};

// The invitations at hand.
class OVKFetchCourseInvitationsRequest final : public Codable<OVKFetchCourseInvitationsRequest> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCourseInvitationsRequest";
};

class OVKFetchCourseInvitationsResultObject final : public Codable<OVKFetchCourseInvitationsResultObject> {
public:
    static constexpr std::string_view kClassName = "OVKFetchCourseInvitationsResultObject";

    std::vector<std::shared_ptr<const OVKCourseInvitation>> courseInvitations;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("courseInvitations", &OVKFetchCourseInvitationsResultObject::courseInvitations)};
        return fields;
    }
};

// Joins the class of an invitation the client holds (with at least one anchor certificate),
// without the code exchange with a teacher. Ends with no result. Local clients only.
class OVKJoinControlGroupRequest final : public Codable<OVKJoinControlGroupRequest> {
public:
    static constexpr std::string_view kClassName = "OVKJoinControlGroupRequest";

    std::shared_ptr<const OVKCourseInvitation> invitation;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("invitation", &OVKJoinControlGroupRequest::invitation)};
        return fields;
    }
};
