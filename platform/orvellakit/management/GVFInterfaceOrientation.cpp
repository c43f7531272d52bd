#include "platform/orvellakit/management/GVFInterfaceOrientation.h"

bool GVFInterfaceOrientationIsValid(std::int64_t orientation)
{
    return orientation >= GVFInterfaceOrientationPortrait && orientation <= GVFInterfaceOrientationLandscapeLeft;
}

std::optional<std::int32_t> GVFToolkitInterfaceOrientationFromInterfaceOrientation(std::int64_t orientation)
{
    switch (orientation) {
    case GVFInterfaceOrientationPortrait: return 1;
    case GVFInterfaceOrientationPortraitUpsideDown: return 2;
    case GVFInterfaceOrientationLandscapeLeft: return 3;
    case GVFInterfaceOrientationLandscapeRight: return 4;
    default: return std::nullopt;
    }
}
