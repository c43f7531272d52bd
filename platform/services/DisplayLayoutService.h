#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/Value.h"

// One application's place on a display.
struct DisplayLayoutElement {
    static constexpr int kRolePrimary = 1;
    static constexpr int kRoleSide = 2;
    // Of a side element: the application beside the primary one, or the side application that
    // fills the screen as the primary one.
    static constexpr int kLevelBesidePrimary = 1;
    static constexpr int kLevelSideIsPrimary = 2;

    int layoutRole = kRolePrimary;
    int level = 0;
    std::string bundleIdentifier;
    // A web shortcut's own identifier ("com.quillon.sitetile-…"), where the element has one.
    std::optional<std::string> layoutIdentifier;

    friend bool operator==(const DisplayLayoutElement&, const DisplayLayoutElement&) = default;
};

// What a display shows, its elements in the service's order.
struct DisplayLayout {
    std::vector<DisplayLayoutElement> elements;
    friend bool operator==(const DisplayLayout&, const DisplayLayout&) = default;
};

// Watches one display's layout until invalidated.
class DisplayLayoutMonitor : public Object {
public:
    virtual DisplayLayout currentLayout() const = 0;
    // After this the handler is not called again.
    virtual void invalidate() = 0;

    std::string_view className() const override { return "DisplayLayoutMonitor"; }
};

// Tells of changes of the interface orientation while it has a handler.
class InterfaceOrientationObserver : public Object {
public:
    // The handler gets the new orientation; nullptr clears it.
    virtual void setHandler(std::function<void(int orientation)> handler) = 0;

    std::string_view className() const override { return "InterfaceOrientationObserver"; }
};

// The application-launch service's display layout and interface orientation. Calls are safe from
// any thread; handlers are called on a thread of the service's choosing.
class DisplayLayoutService : public Object {
public:
    static constexpr int kMainDisplay = 0;
    // The interface orientation's values, as the service numbers them (the user-interface
    // toolkit's numbering).
    static constexpr int kOrientationPortrait = 1;
    static constexpr int kOrientationPortraitUpsideDown = 2;
    static constexpr int kOrientationLandscapeLeft = 3;
    static constexpr int kOrientationLandscapeRight = 4;

    // The display server's workspace events: a header of kWorkspaceEventHeaderSize bytes, then a
    // payload; fields little-endian. The header holds the event type (4 bytes at offset 0) and
    // the payload's length (4 bytes at kWorkspaceEventPayloadLengthOffset).
    static constexpr std::size_t kWorkspaceEventHeaderSize = 88;
    static constexpr std::size_t kWorkspaceEventPayloadLengthOffset = 72;
    // Rotates the interface: the payload is the orientation, a signed 4-byte integer.
    static constexpr std::uint32_t kOrientationWorkspaceEventType = 0x20032;

    // The process's service: the simulated tablet's. nullptr only when the tablet could not be
    // loaded, which the program checks (SimulatedTablet::shared) before it starts anything.
    static std::shared_ptr<DisplayLayoutService> sharedService();

    // `handler` gets every later layout of the display until the monitor is invalidated or gone.
    virtual std::shared_ptr<DisplayLayoutMonitor> makeLayoutMonitor(int displayType,
                                                                    std::function<void(const DisplayLayout&)> handler) = 0;
    virtual int activeInterfaceOrientation() const = 0;
    virtual std::shared_ptr<InterfaceOrientationObserver> makeInterfaceOrientationObserver() = 0;
    // Sends one workspace event to the display server; nothing answers.
    virtual void sendWorkspaceEvent(const Value::Data& event) = 0;

    std::string_view className() const override { return "DisplayLayoutService"; }
};
