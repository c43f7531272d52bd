#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Codable.h"
#include "platform/orvellakit/task/RLYFraming.h"
#include "platform/orvellakit/task/RLYUnknownRequest.h"
#include "platform/orvellakit/task/RLYWireCoder.h"
#include "platform/orvellakit/task/RLYWireMessage.h"

namespace {

// One allowed class, so that object nodes are made and filled as well as refused.
class FuzzModel : public Codable<FuzzModel> {
public:
    static constexpr std::string_view kClassName = "FuzzModel";
    std::string name;
    std::optional<Value> payload;
    std::vector<std::int64_t> numbers;
    static const auto& codableFields()
    {
        static constexpr CodableFields fields{field("name", &FuzzModel::name), field("payload", &FuzzModel::payload),
                                              field("numbers", &FuzzModel::numbers)};
        return fields;
    }
};

const ClassRegistration<FuzzModel> registration;

bool holdsUnknownRequest(const RLYWireMessage& message)
{
    return dynamic_cast<const RLYUnknownRequest*>(message.request.get()) != nullptr;
}

}  // namespace

// The bytes as a peer would send them, cut into reads of sizes the first byte picks. Whatever
// arrives must not crash the reader; every message it decodes must encode again, and decoding that
// encoding must give the same bytes once more.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::size_t chunk = std::size_t(data[0]) + 1;
    std::span<const std::uint8_t> bytes(data + 1, size - 1);
    const RLYWireCoder coder({"FuzzModel"});
    RLYFraming reader;
    std::vector<std::vector<std::uint8_t>> payloads;
    while (!bytes.empty() && !reader.hasFailed()) {
        const std::size_t take = std::min(chunk, bytes.size());
        reader.append(bytes.first(take), payloads);
        bytes = bytes.subspan(take);
    }
    for (const auto& payload : payloads) {
        std::optional<RLYWireMessage> message = RLYWireMessage::decode(payload, coder);
        // A request of a class not served has no wire form of its own to check.
        if (!message || holdsUnknownRequest(*message)) continue;
        std::vector<std::uint8_t> encoded;
        if (!message->encode(encoded)) std::abort();
        std::optional<RLYWireMessage> again = RLYWireMessage::decode(encoded, coder);
        if (!again) std::abort();
        std::vector<std::uint8_t> reencoded;
        if (!again->encode(reencoded) || reencoded != encoded) std::abort();
    }
    return 0;
}
