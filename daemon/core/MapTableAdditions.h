#pragma once

#include <functional>
#include <memory>
#include <type_traits>

#include "platform/foundation/WeakKeyMap.h"

// Calls `block(key, value, stop)` for each entry of the table in its enumeration order (the order
// the keys were added), and stops after the call that sets `stop`. An empty block does nothing.
template <class K, class V>
void lrn_enumerateKeysAndObjectsUsingBlock(
    WeakKeyMap<K, V>& table, const std::type_identity_t<std::function<void(const std::shared_ptr<K>&, V&, bool&)>>& block)
{
    if (!block) return;
    table.enumerate([&](const std::shared_ptr<K>& key, V& value, bool& stop) { block(key, value, stop); });
}
