#include "daemon/core/LRNRequestDispatchTable.h"

#include <utility>

namespace {

constexpr std::string_view kRequestSuffix = "Request";
constexpr std::string_view kOperationSuffix = "Operation";

}  // namespace

LRNRequestDispatchTable& LRNRequestDispatchTable::shared()
{
    // Never destroyed: registrations of other libraries may outlive this one's static objects.
    static auto* table = new LRNRequestDispatchTable();
    return *table;
}

std::optional<std::string> LRNRequestDispatchTable::operationClassNameForRequestClassName(std::string_view requestClassName)
{
    if (!requestClassName.starts_with("OVK") && !requestClassName.starts_with("GVF")) return std::nullopt;
    if (!requestClassName.ends_with(kRequestSuffix)) return std::nullopt;
    // The suffix is the last occurrence, so a "Request" inside the name stays.
    std::string derived(requestClassName.substr(0, requestClassName.size() - kRequestSuffix.size()));
    derived += kOperationSuffix;
    return "LRN" + derived.substr(3);
}

bool LRNRequestDispatchTable::add(std::string_view requestClassName, Entry entry)
{
    if (!entry.make || !entry.validate) return false;
    if (operationClassNameForRequestClassName(requestClassName) != entry.operationClassName) return false;
    return mEntries.emplace(std::string(requestClassName), std::move(entry)).second;
}

const LRNRequestDispatchTable::Entry* LRNRequestDispatchTable::entryForRequestClassName(std::string_view requestClassName) const
{
    auto it = mEntries.find(requestClassName);
    return it == mEntries.end() ? nullptr : &it->second;
}

RLYWireCoder::ClassSet LRNRequestDispatchTable::requestClassNames() const
{
    RLYWireCoder::ClassSet names;
    for (const auto& [name, entry] : mEntries) names.insert(name);
    return names;
}

RLYWireCoder::ClassSet LRNRequestDispatchTable::heldClassNames() const
{
    RLYWireCoder::ClassSet names;
    for (const auto& [name, entry] : mEntries) names.insert(entry.heldClasses.begin(), entry.heldClasses.end());
    return names;
}
