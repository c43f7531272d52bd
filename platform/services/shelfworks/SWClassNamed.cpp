#include <memory>
#include <string_view>
#include <vector>

#include "platform/services/BookLibrary.h"
#include "platform/services/simulated/SimulatedTablet.h"

namespace {

// The library of the simulated tablet's books, as they are when asked.
class TabletLibrary final : public SWLibrary {
public:
    std::vector<SWBookItem> allBookItems() const override
    {
        std::shared_ptr<SimulatedBookLibrary> books = SimulatedTablet::sharedService(&SimulatedTablet::bookLibrary);
        return books ? books->bookItems() : std::vector<SWBookItem>{};
    }
};

class TabletLibraryClass final : public SWLibraryClass {
public:
    std::shared_ptr<SWLibrary> defaultLibrary() const override
    {
        static const auto* library = new std::shared_ptr<SWLibrary>(std::make_shared<TabletLibrary>());
        return *library;
    }
};

bool libraryClassAvailable()
{
    std::shared_ptr<SimulatedBookLibrary> books = SimulatedTablet::sharedService(&SimulatedTablet::bookLibrary);
    return books && books->state().libraryClassAvailable;
}

}  // namespace

// The framework's classes by name: "SWLibrary" only, while the tablet has it.
extern "C" __attribute__((visibility("default"))) const SWLibraryClass* SWClassNamed(const char* name)
{
    // Never destroyed: callers keep the class for the life of the process.
    static const auto* libraryClass = new TabletLibraryClass;
    if (!name || std::string_view(name) != Shelfworks::kLibraryClassName || !libraryClassAvailable()) return nullptr;
    return libraryClass;
}
