#include "platform/foundation/Value.h"

#include "platform/foundation/Object.h"

Value::Value(ObjectPtr v)
{
    if (v) mStorage = std::move(v);
}

bool operator==(const Value& a, const Value& b)
{
    if (a.mStorage.index() != b.mStorage.index()) return false;
    if (a.isObject()) return a.object() == b.object() || a.object()->isEqual(*b.object());
    return a.mStorage == b.mStorage;
}

const Value::ObjectPtr& Value::object() const
{
    static const ObjectPtr none;
    const auto* p = std::get_if<ObjectPtr>(&mStorage);
    return p ? *p : none;
}

std::string Value::description() const { return "TODO"; }
