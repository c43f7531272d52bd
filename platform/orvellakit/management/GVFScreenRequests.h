#pragma once

#include <cstdint>
#include <string_view>

#include "platform/foundation/Codable.h"
#include "platform/foundation/Value.h"

// The requests that act on what the tablet shows, and their results.

// Rotates the interface to `interfaceOrientation` (GVFInterfaceOrientation.h; 0 keeps the current
// one), then sets the orientation lock. Ends with no result.
class GVFSetInterfaceOrientationRequest final : public Codable<GVFSetInterfaceOrientationRequest> {
public:
    static constexpr std::string_view kClassName = "GVFSetInterfaceOrientationRequest";

    std::int64_t interfaceOrientation = 0;
    bool lockOrientation = false;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("interfaceOrientation", &GVFSetInterfaceOrientationRequest::interfaceOrientation),
                                              field("lockOrientation", &GVFSetInterfaceOrientationRequest::lockOrientation)};
        return fields;
    }
};

// An image of the screen no larger than the given size; the screenshot service decides what a
// size of 0 means.
class GVFFetchScreenshotRequest final : public Codable<GVFFetchScreenshotRequest> {
public:
    static constexpr std::string_view kClassName = "GVFFetchScreenshotRequest";

    std::uint64_t maxWidth = 0;
    std::uint64_t maxHeight = 0;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("maxWidth", &GVFFetchScreenshotRequest::maxWidth),
                                              field("maxHeight", &GVFFetchScreenshotRequest::maxHeight)};
        return fields;
    }
};

class GVFFetchScreenshotResultObject final : public Codable<GVFFetchScreenshotResultObject> {
public:
    static constexpr std::string_view kClassName = "GVFFetchScreenshotResultObject";

    GVFFetchScreenshotResultObject() = default;
    explicit GVFFetchScreenshotResultObject(Value::Data imageData) : data(std::move(imageData)) {}

    // The image as the screenshot service made it.
    Value::Data data;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("data", &GVFFetchScreenshotResultObject::data)};
        return fields;
    }
};
