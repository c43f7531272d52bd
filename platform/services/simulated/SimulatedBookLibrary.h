#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/services/BookLibrary.h"

// The simulated tablet's books: the book library's items, in order, each with the contents of its
// file, and where the platform keeps its private frameworks. The book-library framework built
// for the tablet answers its library from here; the product framework reads book files here.
class SimulatedBookLibrary final : public BookFileReader {
public:
    struct Book {
        SWBookItem item;
        // None for an item whose file cannot be read.
        std::optional<BookFileContents> contents;
        friend bool operator==(const Book&, const Book&) = default;
    };
    struct State {
        // Empty: the directory of the platform's libraries.
        std::filesystem::path privateFrameworksDirectory;
        // Whether the framework has its library class: a platform without one answers none when
        // asked for it by name.
        bool libraryClassAvailable = true;
        std::vector<Book> books;
    };

    SimulatedBookLibrary();
    explicit SimulatedBookLibrary(State state);

    State state() const;
    void setState(State state);

    std::vector<SWBookItem> bookItems() const;
    // The first book whose item has that path.
    std::optional<BookFileContents> contentsOfBookAtPath(std::string_view path) const override;

    std::string_view className() const override { return "SimulatedBookLibrary"; }

private:
    mutable std::mutex mMutex;
    State mState;
};
