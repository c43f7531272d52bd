#pragma once

#include <memory>
#include <vector>

class OVKSWBookItem;
class SWLibraryClass;

// The device's book library, reached through its framework, which the daemon opens at run time
// (see platform/services/BookLibrary.h). Both calls are safe from any thread; they run on the
// framework's background queue, since the first one may load a library.

// One item per item of the default library of the class "SWLibrary", in the library's order,
// every field copied and a type other than 0, 1 or 2 made 3. Empty when the framework cannot be
// loaded or has no such class (each logged); the next listing tries again.
std::vector<std::shared_ptr<const OVKSWBookItem>> shelfworksItemLister();

// The class "SWLibrary". The first call that can opens the framework, binding all its symbols at
// once, and keeps it open for the life of the process; the class is kept once it is found and
// looked up again by every call until then. nullptr when either fails, logged with why.
const SWLibraryClass* shelfworksClassGetter();
