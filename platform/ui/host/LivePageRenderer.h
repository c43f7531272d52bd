#pragma once

#include <string>
#include <string_view>

#include "platform/ui/ScreenModel.h"

// The live page of a screen: HTML in which rows, marks and bar buttons are buttons and text
// entries are inputs, each a form that posts its action to /action. Only the top layer can be
// used; what lies under it is shown greyed. Every text is escaped: class and teacher names come
// from other devices.
class LivePageRenderer {
public:
    static std::string html(const ScreenModel& model, std::string_view notice = {});
    // Text safe inside an element or a double-quoted attribute.
    static std::string escaped(std::string_view text);
};
