/*
 * Describes the request by its class name and fields, and refuses decoding, since an object of
 * this class only ever travels outward.
 */
#include "client/LearnerctlRequest.h"

std::string LearnerctlRequest::description() const
{
    return "<" + mClassName + " " + Value(mFields).description() + ">";
}

bool LearnerctlRequest::decode(const Value::Dictionary&, ErrorPtr* error)
{
    setError(error, Error::make("LearnerctlRequest", 1,
                                {{std::string(kErrorLocalizedDescriptionKey), Value("A request made by learnerctl is only sent")}}));
    return false;
}
