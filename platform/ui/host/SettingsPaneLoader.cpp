#include "platform/ui/host/SettingsPaneLoader.h"

#include <dlfcn.h>

#include "platform/foundation/ClassRegistry.h"
#include "platform/ui/host/SettingsPane.h"
#include "platform/ui/list/ListController.h"

std::shared_ptr<ListController> SettingsPaneLoader::load(const std::filesystem::path& library, std::string* error)
{
    const auto fail = [&](std::string why) -> std::shared_ptr<ListController> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (!library.is_absolute()) return fail("the pane library must be given by an absolute path: " + library.string());
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        return fail("cannot load " + library.string() + ": " + (why ? why : "unknown error"));
    }
    auto principal = reinterpret_cast<SettingsPanePrincipalClassFunction>(::dlsym(handle, std::string(kSettingsPanePrincipalClassSymbol).c_str()));
    if (!principal) return fail(library.string() + " exports no " + std::string(kSettingsPanePrincipalClassSymbol));
    const char* name = principal();
    if (!name || !*name) return fail(library.string() + " names no principal class");
    auto controller = std::dynamic_pointer_cast<ListController>(ClassRegistry::shared().make(name));
    if (!controller) return fail(std::string("the principal class ") + name + " is not a registered list controller");
    return controller;
}
