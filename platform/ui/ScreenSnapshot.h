#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/ScreenModel.h"

class TableView;
class View;
class Window;

// Reads what a window shows, and writes it in the stable text form that tests compare
// (docs/settings-host.md): a line per screen, section header, row, footer and alert button.
class ScreenSnapshot {
public:
    // Lays the window's views out first.
    static ScreenModel capture(Window& window);
    static std::string text(const ScreenModel& model);
    static std::string text(Window& window) { return text(capture(window)); }
    // A text between double quotes, with quotes, backslashes and line breaks escaped.
    static std::string quoted(const std::string& text);

    // The first visible table in a screen's views.
    static std::shared_ptr<TableView> firstTable(const std::shared_ptr<View>& view);
    // The visible views inside `view` that take key input, in tree order: a row's text entries.
    static std::vector<std::shared_ptr<View>> textEntries(const std::shared_ptr<View>& view);
};
