#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

// The compact tagged binary form in which values cross a task-layer connection (docs/wire-format.md
// is the reference a client in another language is written from). Each node starts with a one-byte
// tag; numbers are big-endian; strings are validated UTF-8; dictionary keys are unique strings.
// Null and objects are nodes of their own, so no dictionary a user sends can pass for one.
//
// Objects travel as their class name and the fields dictionary of CodableObject::encode(); errors
// as an object of class "Error". A receiver makes objects only of the classes it allows (errors are
// always allowed) through the class registry. Every count and length is checked against the bytes
// that are left before anything is allocated, nesting is capped at kMaximumDepth and one buffer
// holds at most kMaximumNodeCount nodes, so that a small frame cannot make a large value.
class RLYWireCoder {
public:
    using ClassSet = std::set<std::string, std::less<>>;

    static constexpr std::size_t kMaximumDepth = 64;
    static constexpr std::size_t kMaximumNodeCount = std::size_t(1) << 18;
    static constexpr std::string_view kErrorClassName = "Error";

    enum Tag : std::uint8_t {
        kTagNull = 0x00,
        kTagFalse = 0x01,
        kTagTrue = 0x02,
        kTagInteger = 0x03,     // int64
        kTagReal = 0x04,        // IEEE 754 binary64
        kTagString = 0x05,      // u32 length, UTF-8 bytes
        kTagData = 0x06,        // u32 length, bytes
        kTagDate = 0x07,        // binary64 seconds since 2001-01-01 00:00:00 UTC
        kTagArray = 0x08,       // u32 count, nodes
        kTagDictionary = 0x09,  // u32 count, (key, node) pairs; a key is a u32 length and UTF-8 bytes
        kTagObject = 0x0A,      // class name as a key, then a dictionary's count and pairs
    };

    // Decodes objects of `allowedClasses` only, made by `registry` (which must outlive the coder).
    explicit RLYWireCoder(ClassSet allowedClasses = {}, const ClassRegistry& registry = ClassRegistry::shared());

    const ClassSet& allowedClasses() const { return mAllowedClasses; }
    // Errors are always allowed; other classes when listed.
    bool allows(std::string_view className) const;

    // Appends the node of `value` to `out`. Fails (and leaves `out` as it was) on an object with no
    // wire form, a string that is not UTF-8, or nesting or size past the limits a receiver keeps.
    static bool encode(const Value& value, std::vector<std::uint8_t>& out, ErrorPtr* error = nullptr);
    // The value of the one node that fills `bytes`.
    std::optional<Value> decode(std::span<const std::uint8_t> bytes, ErrorPtr* error = nullptr) const;

    // Writes nodes one after another; the node count spans everything written through it.
    class Writer {
    public:
        explicit Writer(std::vector<std::uint8_t>& out) : mOut(out) {}
        void writeByte(std::uint8_t byte) { mOut.push_back(byte); }
        // On failure what this call wrote is taken back.
        bool writeValue(const Value& value, ErrorPtr* error);

    private:
        bool writeNode(const Value& value, std::size_t depth, ErrorPtr* error);
        bool writeObject(const Object& object, std::size_t depth, ErrorPtr* error);
        bool writeString(std::string_view text, ErrorPtr* error);
        bool writeDictionaryBody(const Value::Dictionary& dictionary, std::size_t depth, ErrorPtr* error);
        bool writeCount(std::size_t count, ErrorPtr* error);
        void writeBigEndian(std::uint64_t bits);

        std::vector<std::uint8_t>& mOut;
        std::size_t mNodeCount = 0;
    };

    // Reads nodes one after another; the node count spans everything read through it.
    class Reader {
    public:
        Reader(const RLYWireCoder& coder, std::span<const std::uint8_t> bytes) : mCoder(coder), mBytes(bytes) {}

        bool readByte(std::uint8_t& byte, ErrorPtr* error);
        std::optional<Value> readValue(ErrorPtr* error);
        // An object node. One of a class the coder does not decode is read through (its fields are
        // checked and dropped) and becomes an RLYUnknownRequest carrying the class name, so that the
        // receiver can answer that it does not serve it.
        std::optional<Value> readRequest(ErrorPtr* error);

        bool atEnd() const { return mOffset == mBytes.size(); }
        std::size_t nodeCount() const { return mNodeCount; }

    private:
        enum class Unserved { Refuse, KeepName };

        // `out` null: check the node and drop it.
        bool readNode(Value* out, std::size_t depth, Unserved unserved, ErrorPtr* error);
        bool readObject(Value* out, std::size_t depth, Unserved unserved, ErrorPtr* error);
        bool readDictionaryBody(Value::Dictionary* out, std::size_t depth, ErrorPtr* error);
        bool readString(std::string* out, std::string_view what, ErrorPtr* error);
        bool readCount(std::uint32_t& count, std::size_t smallestElement, std::string_view what, ErrorPtr* error);
        bool readBigEndian(std::uint64_t& bits, ErrorPtr* error);
        bool truncated(ErrorPtr* error) const;

        const RLYWireCoder& mCoder;
        std::span<const std::uint8_t> mBytes;
        std::size_t mOffset = 0;
        std::size_t mNodeCount = 0;
    };

    // An error of kRLYWireErrorDomain whose localized description is `description`.
    static ErrorPtr makeError(std::int64_t code, std::string description, ErrorPtr underlying = nullptr);

private:
    ClassSet mAllowedClasses;
    const ClassRegistry& mRegistry;
};
