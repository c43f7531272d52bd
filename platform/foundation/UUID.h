#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// A 128-bit universally unique identifier, held by value. Its string form is the canonical
// 8-4-4-4-12 hexadecimal form in upper case; parsing accepts either case.
class UUID {
public:
    using Bytes = std::array<std::uint8_t, 16>;

    // The all-zero identifier.
    constexpr UUID() = default;
    explicit constexpr UUID(const Bytes& bytes) : mBytes(bytes) {}

    // A random (version 4) identifier from the system's random source.
    static UUID random();
    static std::optional<UUID> fromString(std::string_view text);

    const Bytes& bytes() const { return mBytes; }
    bool isZero() const;
    std::string string() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;

private:
    Bytes mBytes{};
};

template <>
struct std::hash<UUID> {
    std::size_t operator()(const UUID& uuid) const noexcept;
};
