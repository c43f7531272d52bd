/*
 * Registers the share target and the two share requests, and flattens a target into a dictionary
 * of plain values.
 */
#include "platform/orvellakit/product/OVKShareRequests.h"

#include "platform/foundation/ClassRegistry.h"

namespace {

const ClassRegistration<OVKShareTarget> shareTargetRegistration;
const ClassRegistration<OVKShareRequest> shareRequestRegistration;
const ClassRegistration<OVKBrowseForShareTargetsRequest> browseForShareTargetsRequestRegistration;

}  // namespace

Value::Dictionary OVKShareTarget::dictionaryRepresentation() const
{
    // These six keys are present in every result, even when a string is empty or a flag is false.
    Value::Dictionary dictionary{{"type", Value(type)},
                                 {"identifier", Value(identifier)},
                                 {"group", Value(group)},
                                 {"course", Value(course)},
                                 {"instructor", Value(instructor)},
                                 {"supportsFileURLs", Value(supportsFileURLs)}};
    // An unset optional adds no key rather than a null value, so readers must test for presence; a
    // set but empty name still gets its key.
    if (courseIdentifier) dictionary.emplace("courseIdentifier", Value(courseIdentifier->stringValue()));
    if (displayName) dictionary.emplace("displayName", Value(*displayName));
    if (secondaryName) dictionary.emplace("secondaryName", Value(*secondaryName));
    if (iconImageData) dictionary.emplace("iconImageData", Value(*iconImageData));
    return dictionary;
}
