#pragma once

#include <optional>
#include <string>
#include <vector>

// What a window shows, read off its screens: the screen on top of its navigation stack, then each
// screen presented over it (a sheet or an alert). The text snapshot and the live page are both
// made from it, and ScreenDriver acts on it by the same numbers.
struct ScreenModel {
    struct Input {
        std::string label;  // the placeholder, or what the entry is for
        std::string text;   // what it shows
        bool secure = false;
        bool numeric = false;
        bool focused = false;
    };
    struct Row {
        int section = 0;
        int row = 0;
        std::string title;
        std::string value;
        // "disclosure", "info", "detail" or empty.
        std::string accessory;
        bool marked = false;
        bool enabled = true;
        bool spinner = false;
        std::vector<Input> inputs;
    };
    struct Section {
        std::optional<std::string> header;
        bool headerSpinner = false;
        std::vector<Row> rows;
        std::optional<std::string> footer;
    };
    struct BarButton {
        std::string title;
        bool enabled = true;
    };
    struct Layer {
        enum class Kind { Screen, Sheet, Alert };
        Kind kind = Kind::Screen;
        std::string title;
        bool canGoBack = false;
        std::optional<BarButton> left;
        std::optional<BarButton> right;
        std::vector<Section> sections;
        std::optional<std::string> message;  // alerts
        std::vector<std::string> actions;     // alerts' buttons
    };

    std::vector<Layer> layers;
};
