#pragma once

#include <compare>
#include <string>

// A row of a table: its section and its place in the section.
struct IndexPath {
    int section = 0;
    int row = 0;
    friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
    std::string description() const { return std::to_string(section) + "." + std::to_string(row); }
};
