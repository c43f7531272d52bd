/*
 * Finds the book reader and the framework's file: a directory that the simulated tablet names
 * wins, else the one holding the binary this code was loaded from.
 */
#include "platform/services/BookLibrary.h"

#include <dlfcn.h>

#include <system_error>

#include "platform/services/simulated/SimulatedTablet.h"

std::shared_ptr<BookFileReader> BookFileReader::sharedReader()
{
    return SimulatedTablet::sharedService(&SimulatedTablet::bookLibrary);
}

namespace Shelfworks {

std::filesystem::path privateFrameworksDirectory()
{
    if (std::shared_ptr<SimulatedBookLibrary> books = SimulatedTablet::sharedService(&SimulatedTablet::bookLibrary)) {
        std::filesystem::path described = books->state().privateFrameworksDirectory;
        if (!described.empty()) return described;
    }
    Dl_info info{};
    // Looks up this function's own address, which yields the file it was loaded from.
    if (!::dladdr(reinterpret_cast<const void*>(&privateFrameworksDirectory), &info) || !info.dli_fname) return {};
    std::error_code error;
    std::filesystem::path self = std::filesystem::weakly_canonical(info.dli_fname, error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path frameworkPath()
{
    std::filesystem::path directory = privateFrameworksDirectory();
    // Joining onto an empty path would give a bare file name, so a failure stays empty.
    return directory.empty() ? std::filesystem::path() : directory / kFrameworkFileName;
}

}  // namespace Shelfworks
