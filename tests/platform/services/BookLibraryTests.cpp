/*
 * Checks how a simulated tablet turns its description into a book and a course library, and how it
 * refuses a description it cannot use. A shared description with one book and one course is the
 * starting point: one test reads every part of it back, another spoils a single value at a time
 * and expects an error naming that value's key path. The last test looks for the built framework
 * file on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/services/BookLibrary.h"
#include "platform/services/simulated/SimulatedTablet.h"
#include "support/SimulatedTabletRoot.h"

namespace {

Value::Dictionary describedBooks()
{
    // Starting from the built-in description keeps the rest of the tablet valid, so a refusal can
    // be traced to the two sections replaced here.
    Value::Dictionary description = SimulatedTablet::builtInDescription();
    // The chapter holds a subchapter, so that reading chapters has to go down more than one level.
    Value::Dictionary chapter{{"Title", "One"},
                              {"WebURL", "https://books.invalid/a/1"},
                              {"Subchapters", Value::Array{Value::Dictionary{{"Title", "One.A"}, {"WebURL", "https://books.invalid/a/1/a"}}}}};
    description["BookLibrary"] = Value::Dictionary{
        {"LibraryClassAvailable", false},
        {"Books", Value::Array{Value::Dictionary{{"Title", "A"},
                                                 {"Author", "Ann"},
                                                 {"Path", "/books/a"},
                                                 {"StoreIdentifier", "s"},
                                                 {"Identifier", "i"},
                                                 {"LegacyUniqueIdentifier", "l"},
                                                 {"Type", 7},
                                                 {"WebURL", "https://books.invalid/a"},
                                                 {"CoverPNG", Value::Data{9}},
                                                 {"Chapters", Value::Array{chapter}}}}}};
    description["CourseLibrary"] = Value::Dictionary{
        {"Courses", Value::Array{Value::Dictionary{{"CourseURL", "https://courses.invalid/c1"}, {"ShortName", "Chem"}}}}};
    return description;
}

URL url(std::string_view text)
{
    // The result is dereferenced unchecked, so the text must be a valid URL.
    return *URL::fromString(text);
}

}  // namespace

TEST(BookLibraryTests, TheTabletDescribesItsBooksAndCourses)
{
    ErrorPtr error;
    auto tablet = SimulatedTablet::make(describedBooks(), &error);
    ASSERT_TRUE(tablet) << error->description();
    const SimulatedBookLibrary::State state = tablet->bookLibrary()->state();
    EXPECT_FALSE(state.libraryClassAvailable);
    EXPECT_TRUE(state.privateFrameworksDirectory.empty());
    ASSERT_EQ(state.books.size(), 1u);
    // The item carries the descriptive fields only. The web address, cover and chapters of the
    // same book are asked for by its path, below.
    EXPECT_EQ(state.books[0].item, (SWBookItem{"A", "Ann", "/books/a", "s", "i", "l", 7}));
    const BookFileContents contents{url("https://books.invalid/a"),
                                    Value::Data{9},
                                    {{"One", url("https://books.invalid/a/1"), {{"One.A", url("https://books.invalid/a/1/a"), {}}}}}};
    EXPECT_EQ(tablet->bookLibrary()->contentsOfBookAtPath("/books/a"), contents);
    // An unknown path gives nullopt, which differs from a book with empty contents.
    EXPECT_EQ(tablet->bookLibrary()->contentsOfBookAtPath("/books/b"), std::nullopt);
    EXPECT_EQ(tablet->courseLibrary()->courses(), (std::vector<CourseLibraryCourse>{{url("https://courses.invalid/c1"), "Chem"}}));

    // The built-in tablet has neither.
    auto builtIn = SimulatedTablet::make(SimulatedTablet::builtInDescription());
    EXPECT_TRUE(builtIn->bookLibrary()->bookItems().empty());
    EXPECT_TRUE(builtIn->courseLibrary()->courses().empty());
}

TEST(BookLibraryTests, AnUnusableBookOrCourseIsRefusedNamingTheKey)
{
    using D = Value::Dictionary&;
    // The return type has to be written out: a lambda without it would return a copy, and the
    // spoiling would then change that copy and leave the description whole. The lookups are
    // unchecked and rely on the shape built by describedBooks().
    auto book = [](D d) -> Value::Dictionary& { return *(*(*d["BookLibrary"].dictionary())["Books"].array())[0].dictionary(); };
    auto course = [](D d) -> Value::Dictionary& { return *(*(*d["CourseLibrary"].dictionary())["Courses"].array())[0].dictionary(); };
    struct Case {
        std::string keyPath;
        std::function<void(Value::Dictionary&)> spoil;
        std::int64_t code;
    };
    // The code depends on how the value fails. An erased key is missing, a number in place of an
    // address is the wrong kind, and "not a url" is a string as wanted but has an invalid value.
    const Case cases[] = {
        {"BookLibrary.Books[0].Path", [&](D d) { book(d).erase("Path"); }, SimulatedTablet::kErrorMissingKey},
        {"BookLibrary.Books[0].Type", [&](D d) { book(d)["Type"] = "epub"; }, SimulatedTablet::kErrorWrongKind},
        {"BookLibrary.Books[0].WebURL", [&](D d) { book(d)["WebURL"] = "not a url"; }, SimulatedTablet::kErrorInvalidValue},
        {"BookLibrary.Books[0].Chapters[0].Subchapters[0].WebURL",
         [&](D d) {
             (*(*(*(*book(d)["Chapters"].array())[0].dictionary())["Subchapters"].array())[0].dictionary())["WebURL"] = 1;
         },
         SimulatedTablet::kErrorWrongKind},
        {"CourseLibrary.Courses[0].CourseURL", [&](D d) { course(d).erase("CourseURL"); }, SimulatedTablet::kErrorMissingKey},
        {"CourseLibrary.Courses[0].ShortName", [&](D d) { course(d)["ShortName"] = false; }, SimulatedTablet::kErrorWrongKind},
    };
    for (const Case& test : cases) {
        // Each case spoils a new description, so that damage from one case cannot cause the error
        // of the next.
        Value::Dictionary description = describedBooks();
        test.spoil(description);
        ErrorPtr error;
        EXPECT_EQ(SimulatedTablet::make(description, &error), nullptr) << test.keyPath;
        ASSERT_TRUE(error) << test.keyPath;
        EXPECT_TRUE(error->is(SimulatedTablet::kErrorDomain, test.code)) << test.keyPath << ": " << error->description();
        // The key path must match to the letter, indices and nesting included, so a fault in a
        // subchapter is reported there and not at its book.
        EXPECT_EQ(*error->userInfoValue(SimulatedTablet::kErrorKeyPathKey), Value(test.keyPath));
    }
}

TEST(BookLibraryTests, TheFrameworkIsBuiltIntoThePlatformsPrivateFrameworksDirectory)
{
    // Named so that it lives to the end of the test; an unnamed temporary would be gone before the
    // path is asked for.
    SimulatedTabletRoot root;
    const std::filesystem::path framework = Shelfworks::frameworkPath();
    EXPECT_EQ(framework.filename(), Shelfworks::kFrameworkFileName);
    EXPECT_TRUE(std::filesystem::is_regular_file(framework)) << framework;
}
