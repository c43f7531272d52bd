#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

class Object;
class Value;

// One argument of a log call, made implicitly from each type a format may print: numbers, strings,
// objects (by shared or raw pointer), values and other pointers. It refers to the caller's
// argument without copying it, so it lives only for the duration of the log call that made it.
class LogArgument {
public:
    enum class Kind : std::uint8_t { Null, Signed, Unsigned, Real, String, Object, Value, Pointer };

    LogArgument(std::nullptr_t) {}
    template <std::integral T>
    LogArgument(T v) : mSize(sizeof(T))
    {
        if constexpr (std::is_signed_v<T>)
            mStorage = static_cast<std::int64_t>(v);
        else
            mStorage = static_cast<std::uint64_t>(v);
    }
    template <std::floating_point T>
    LogArgument(T v) : mStorage(static_cast<double>(v)) {}
    LogArgument(const char* v)
    {
        if (v) mStorage = std::string_view(v);
    }
    LogArgument(std::string_view v) : mStorage(v) {}
    LogArgument(const std::string& v) : mStorage(std::string_view(v)) {}
    // An empty one prints as a null argument does.
    LogArgument(const std::optional<std::string>& v)
    {
        if (v) mStorage = std::string_view(*v);
    }
    // Exactly a Value: a kind that converts to one (a dictionary, say) would make a temporary
    // Value that dies before the log call reads it.
    template <std::same_as<::Value> T>
    LogArgument(const T& v) : mStorage(&v)
    {
    }
    // A pointer to an object prints its description with %@; any other pointer prints its address.
    template <class T>
        requires(!std::same_as<std::remove_cv_t<T>, char>)
    LogArgument(T* v)
    {
        setPointer(v);
    }
    template <class T>
    LogArgument(const std::shared_ptr<T>& v)
    {
        setPointer(v.get());
    }

    Kind kind() const { return static_cast<Kind>(mStorage.index()); }
    std::int64_t signedValue() const { return std::get<std::int64_t>(mStorage); }
    std::uint64_t unsignedValue() const { return std::get<std::uint64_t>(mStorage); }
    double realValue() const { return std::get<double>(mStorage); }
    std::string_view stringValue() const { return std::get<std::string_view>(mStorage); }
    const ::Object* objectValue() const { return std::get<const ::Object*>(mStorage); }
    const ::Value* valueValue() const { return std::get<const ::Value*>(mStorage); }
    // The address of an object or pointer argument, else nullptr.
    const void* address() const;
    // Bytes of the integer the argument was made from, so that %x of a negative int shows 32 bits.
    std::size_t integerSize() const { return mSize; }

    // The argument as %@ shows it: a number in decimal, a string as itself, an object's or a
    // value's description, an address, or "(null)".
    std::string naturalForm() const;
    // The same, with an object's public description.
    std::string publicForm() const;

private:
    template <class T>
    void setPointer(T* v)
    {
        if (!v) return;
        if constexpr (std::is_base_of_v<::Object, std::remove_cv_t<T>>)
            mStorage = static_cast<const ::Object*>(v);
        else
            mStorage = static_cast<const void*>(v);
    }

    std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string_view, const ::Object*,
                 const ::Value*, const void*>
        mStorage;
    std::uint8_t mSize = sizeof(std::int64_t);
};
