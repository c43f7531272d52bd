#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/foundation/KeyedArchiver.h"

namespace {

// The shape of what the settings pane keeps: a dictionary of strings to small objects.
class FuzzedPermission final : public Codable<FuzzedPermission> {
public:
    static constexpr std::string_view kClassName = "KeyedArchiveFuzzPermission";
    std::uint64_t permission = 0;
    bool modifiable = false;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("permission", &FuzzedPermission::permission),
                                              field("modifiable", &FuzzedPermission::modifiable)};
        return fields;
    }
};

const ClassRegistration<FuzzedPermission> registration;

}  // namespace

// Whatever the bytes, reading must not crash and admits only what it was told; whatever it reads
// must archive and read back the same.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const KeyedUnarchiver::KindSet kinds{Value::Kind::Dictionary, Value::Kind::String};
    const KeyedUnarchiver::ClassSet classes{std::string(FuzzedPermission::kClassName)};
    const auto value = KeyedUnarchiver::unarchivedValue({data, size}, kinds, classes);
    if (!value) return 0;
    if (!value->isDictionary() && !value->isString() && !value->objectAs<FuzzedPermission>()) std::abort();
    const auto written = KeyedArchiver::archivedData(*value);
    if (!written) std::abort();
    const auto back = KeyedUnarchiver::unarchivedValue(*written, kinds, classes);
    if (!back || !(*back == *value)) std::abort();
    return 0;
}
