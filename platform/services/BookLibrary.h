#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/Value.h"

// The device's book library. Its own framework, "libshelfworks.so" in the platform's private
// frameworks directory, is not linked by anyone: a program opens it by path at run time and finds
// its classes by name through the one function it exports, "SWClassNamed". What a class is and
// what its library answers is declared here, so that the framework and its callers agree.

// One item of the library, as the library describes it.
struct SWBookItem {
    std::string title;
    std::string author;
    // The book's file.
    std::string path;
    std::string storeIdentifier;
    std::string identifier;
    std::string legacyUniqueIdentifier;
    std::int64_t type = 0;
    friend bool operator==(const SWBookItem&, const SWBookItem&) = default;
};

// A library of books. Safe from any thread.
class SWLibrary {
public:
    virtual ~SWLibrary() = default;
    // Every item, in the library's order.
    virtual std::vector<SWBookItem> allBookItems() const = 0;
};

// The class "SWLibrary" as the framework's look-up answers it: it lives as long as the framework
// stays loaded.
class SWLibraryClass {
public:
    virtual ~SWLibraryClass() = default;
    virtual std::shared_ptr<SWLibrary> defaultLibrary() const = 0;
};

namespace Shelfworks {

inline constexpr std::string_view kFrameworkFileName = "libshelfworks.so";
inline constexpr std::string_view kLibraryClassName = "SWLibrary";
// extern "C": the class of that name, or nullptr when the framework has none.
inline constexpr std::string_view kClassNamedSymbol = "SWClassNamed";
using ClassNamedFunction = const SWLibraryClass* (*)(const char* name);

// The platform's private frameworks directory: the simulated tablet's, when it names one, else
// the directory of the platform's own libraries, where the build and an installation put the
// framework.
std::filesystem::path privateFrameworksDirectory();
// The framework's file in that directory.
std::filesystem::path frameworkPath();

}  // namespace Shelfworks

// A chapter of a book's file, with its subchapters to any depth.
struct BookFileChapter {
    std::string title;
    URL webURL;
    std::vector<BookFileChapter> subchapters;
    friend bool operator==(const BookFileChapter&, const BookFileChapter&) = default;
};

// What the product framework reads from a book's file.
struct BookFileContents {
    // Where the book is read on the web.
    URL webURL;
    std::optional<Value::Data> coverImagePNG;
    std::vector<BookFileChapter> chapters;
    friend bool operator==(const BookFileContents&, const BookFileContents&) = default;
};

// Reads book files. Safe from any thread.
class BookFileReader : public Object {
public:
    // The simulated tablet's; nullptr without a tablet.
    static std::shared_ptr<BookFileReader> sharedReader();

    // None when there is no book file at `path`.
    virtual std::optional<BookFileContents> contentsOfBookAtPath(std::string_view path) const = 0;

    std::string_view className() const override { return "BookFileReader"; }
};
