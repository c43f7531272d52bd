#pragma once

#include <string_view>

// What a settings pane library exports for its host: a C function of this name that answers the
// class-registry name of the pane's principal class (a ListController), registered when the
// library loads.
inline constexpr std::string_view kSettingsPanePrincipalClassSymbol = "SettingsPanePrincipalClassName";
using SettingsPanePrincipalClassFunction = const char* (*)();
