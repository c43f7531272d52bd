#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Codable.h"

// The requests that steer the tablet's audio and screen output. None has a result: each ends with
// no result or with an error.

// Streams to the media route whose unique identifier is `routeUID`, or, without one, returns to
// the device's own output.
class GVFSetProjexaRouteRequest final : public Codable<GVFSetProjexaRouteRequest> {
public:
    static constexpr std::string_view kClassName = "GVFSetProjexaRouteRequest";

    std::optional<std::string> routeUID;
    // Handed to the media-route service when the route is picked. A secret: never described.
    std::optional<std::string> password;
    // The picking option: the route asks for no passcode on its own screen.
    bool suppressPasscodePrompt = false;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("routeUID", &GVFSetProjexaRouteRequest::routeUID),
                                              secretField("password", &GVFSetProjexaRouteRequest::password),
                                              field("suppressPasscodePrompt", &GVFSetProjexaRouteRequest::suppressPasscodePrompt)};
        return fields;
    }
};

// Browses the media routes nearby for a short while; the routes found reach the teacher as the
// device property `availableProjexaRoutes`. No fields.
class GVFUpdatePickableProjexaRoutesRequest final : public Codable<GVFUpdatePickableProjexaRoutesRequest> {
public:
    static constexpr std::string_view kClassName = "GVFUpdatePickableProjexaRoutesRequest";
};

// Sets the volume of audio and video playback. A volume that is not a finite number is refused;
// the range is the audio controller's to judge.
class GVFSetVolumeRequest final : public Codable<GVFSetVolumeRequest> {
public:
    static constexpr std::string_view kClassName = "GVFSetVolumeRequest";

    float volume = 0;

    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("volume", &GVFSetVolumeRequest::volume)};
        return fields;
    }
};
