/*
 * Times a binary property list round trip, encode then decode, through PropertyList and through
 * libplist on the same content. document() builds the input, and toPlist() turns it into libplist
 * nodes for the second benchmark. Both inputs are ready before the timed loops, so neither
 * building nor conversion is measured. Each benchmark also reports its encoded size, which shows
 * whether the two compare like with like.
 */
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <bit>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/foundation/PropertyList.h"

namespace {

// A settings-like document: a dictionary of records mixing every kind, about 100 bytes each
// once encoded.
Value document(int records)
{
    Value::Dictionary top;
    for (int i = 0; i < records; ++i) {
        // The number makes each key distinct, so emplace drops no record. The blob's byte wraps at
        // 256: record 256 holds zeros again, like record 0.
        top.emplace("record " + std::to_string(i),
                    Value(Value::Dictionary{
                        {"name", Value("Item number " + std::to_string(i))},
                        {"index", Value(i)},
                        {"enabled", Value(i % 2 == 0)},
                        {"score", Value(i * 0.5)},
                        {"tags", Value(Value::Array{Value("alpha"), Value("beta"), Value("caf\u00e9")})},
                        {"blob", Value(Value::Data(16, static_cast<std::uint8_t>(i)))},
                        {"when", Value::date(600000000.0 + i)},
                    }));
    }
    return Value(std::move(top));
}

// plist_free releases a node with all its children, so one pointer to the root owns the whole
// tree.
struct PlistFree {
    void operator()(void* node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

plist_t toPlist(const Value& value)
{
    switch (value.kind()) {
    case Value::Kind::Boolean: return plist_new_bool(*value.boolean());
    // The bits pass through unchanged; the indexes made by document() start at 0, so they read the
    // same unsigned.
    case Value::Kind::Integer: return plist_new_uint(std::bit_cast<std::uint64_t>(*value.integer()));
    case Value::Kind::Real: return plist_new_real(*value.real());
    case Value::Kind::String: return plist_new_string(value.string()->c_str());
    case Value::Kind::Data:
        return plist_new_data(reinterpret_cast<const char*>(value.data()->data()), value.data()->size());
    case Value::Kind::Date: {
        const double seconds = value.dateValue()->secondsSinceReferenceDate;
        // libplist also counts from the 2001 reference date. The cast drops any fraction, and
        // 600000000 plus an index of at most 7299 fits in 32 bits.
        return plist_new_date(static_cast<std::int32_t>(seconds), 0);
    }
    case Value::Kind::Array: {
        plist_t array = plist_new_array();
        // The array takes ownership of each appended node, so the recursive result must not be
        // freed here.
        for (const Value& element : *value.array()) plist_array_append_item(array, toPlist(element));
        return array;
    }
    case Value::Kind::Dictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, element] : *value.dictionary()) plist_dict_set_item(dictionary, key.c_str(), toPlist(element));
        return dictionary;
    }
    default: return plist_new_string("");
    }
}

void ourRoundTrip(benchmark::State& state)
{
    const Value value = document(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        std::optional<std::vector<std::uint8_t>> bytes = PropertyList::writeBinary(value);
        std::optional<Value> back = PropertyList::readBinary(*bytes);
        // Keeps the compiler from discarding a decode whose result is otherwise unused.
        benchmark::DoNotOptimize(back);
        size = bytes->size();
    }
    state.counters["file bytes"] = static_cast<double>(size);
    // Counts the file once per iteration, though each iteration both writes and reads it.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void libplistRoundTrip(benchmark::State& state)
{
    const PlistPtr tree(toPlist(document(static_cast<int>(state.range(0)))));
    std::size_t size = 0;
    for (auto _ : state) {
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(tree.get(), &bytes, &length);
        plist_t back = nullptr;
        plist_from_bin(bytes, length, &back);
        benchmark::DoNotOptimize(back);
        // Releasing the tree and the buffer is timed here, just as ourRoundTrip times the
        // destructors of its results at the end of each pass.
        plist_free(back);
        plist_to_bin_free(bytes);
        size = length;
    }
    state.counters["file bytes"] = static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// 10 records make about 1 KiB, 7 300 about 1 MiB.
BENCHMARK(ourRoundTrip)->Arg(10)->Arg(7300)->Unit(benchmark::kMicrosecond);
BENCHMARK(libplistRoundTrip)->Arg(10)->Arg(7300)->Unit(benchmark::kMicrosecond);

} // namespace
