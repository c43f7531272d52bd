#pragma once

#include <filesystem>
#include <memory>
#include <string>

class ListController;

// Loads a settings pane library by its path (all symbols bound at once; it stays loaded for the
// life of the process, since its classes are in the class registry) and makes its principal
// class.
class SettingsPaneLoader {
public:
    // nullptr, with why, when the library cannot be loaded, exports no principal class, or its
    // class is unknown or no list controller.
    static std::shared_ptr<ListController> load(const std::filesystem::path& library, std::string* error = nullptr);
};
