#include "platform/foundation/ObservableProperties.h"

#include <cassert>
#include <deque>
#include <map>
#include <optional>

#include "platform/foundation/Object.h"
#include "platform/foundation/ObservableObject.h"

namespace {

const Value& nullValue()
{
    static const Value value;
    return value;
}

}  // namespace

struct ObservableProperties::Observation {
    std::optional<std::string> key;  // empty: every key
    Options options;
    Handler handler;
    bool active = true;
};

// Everything lives here, behind a shared pointer, so that tokens can outlive the table and a
// delivery can outlive an owner that a handler destroys.
struct ObservableProperties::State : std::enable_shared_from_this<State> {
    struct Dependency {
        std::string key;
        std::string objectKey;
        std::string otherKey;
        ObservationToken otherObservation;
    };
    struct Property {
        Value value;
        std::optional<std::size_t> dependency;  // index into dependencies
    };

    std::map<std::string, Property, std::less<>> properties;
    // A deque, so that a dependency added by a handler does not move the ones being notified.
    std::deque<Dependency> dependencies;
    // In registration order. A cancelled observation stays, inactive, until no delivery runs, so
    // that delivering never walks a changing list or destroys a handler that is running.
    std::vector<std::shared_ptr<Observation>> observations;
    int deliveries = 0;
    bool needsCompaction = false;

    const ObservableProperties* heldTable(const std::string& objectKey) const
    {
        auto it = properties.find(objectKey);
        if (it == properties.end()) return nullptr;
        const auto* object = dynamic_cast<const ObservableObject*>(it->second.value.object().get());
        return object ? &object->observableProperties() : nullptr;
    }

    const Value* lookup(std::string_view key) const
    {
        auto it = properties.find(key);
        if (it == properties.end()) return nullptr;
        if (!it->second.dependency) return &it->second.value;
        const Dependency& dependency = dependencies[*it->second.dependency];
        const ObservableProperties* table = heldTable(dependency.objectKey);
        const Value* value = table ? table->lookup(dependency.otherKey) : nullptr;
        return value ? value : &nullValue();
    }

    void notify(std::string_view key, const Value& value)
    {
        if (observations.empty()) return;
        // A handler may set this key again, or drop the owner of this table.
        auto keepAlive = shared_from_this();
        const Value newValue = value;
        struct Delivery {
            State& state;
            explicit Delivery(State& s) : state(s) { ++state.deliveries; }
            ~Delivery()
            {
                if (--state.deliveries == 0 && state.needsCompaction) state.compact();
            }
        } delivery(*this);
        // Observations added by a handler hear the next change, not this one.
        const std::size_t count = observations.size();
        for (std::size_t i = 0; i < count; ++i) {
            Observation& observation = *observations[i];
            if (!observation.active || (observation.key && *observation.key != key)) continue;
            observation.handler(key, observation.options == Options::None ? nullValue() : newValue);
        }
    }

    void compact()
    {
        needsCompaction = false;
        std::erase_if(observations, [](const auto& observation) { return !observation->active; });
    }

    void remove(Observation& observation)
    {
        observation.active = false;
        if (deliveries == 0)
            compact();
        else
            needsCompaction = true;
    }

    void subscribe(Dependency& dependency)
    {
        dependency.otherObservation.cancel();
        const ObservableProperties* table = heldTable(dependency.objectKey);
        if (!table) return;
        dependency.otherObservation = table->observe(
            dependency.otherKey, Options::New,
            [weakState = weak_from_this(), key = dependency.key](std::string_view, const Value& value) {
                if (auto state = weakState.lock()) state->notify(key, value);
            });
    }

    void store(std::map<std::string, Property, std::less<>>::iterator it, Value value)
    {
        it->second.value = std::move(value);
        const std::string& key = it->first;
        std::vector<std::size_t> dependents;
        for (std::size_t i = 0; i < dependencies.size(); ++i) {
            if (dependencies[i].objectKey != key) continue;
            subscribe(dependencies[i]);
            dependents.push_back(i);
        }
        notify(key, it->second.value);
        for (std::size_t i : dependents) {
            const std::string& dependentKey = dependencies[i].key;
            notify(dependentKey, *lookup(dependentKey));
        }
    }
};

ObservableProperties::ObservationToken::ObservationToken(std::weak_ptr<State> state, std::weak_ptr<Observation> observation)
    : mState(std::move(state)), mObservation(std::move(observation))
{
}

ObservableProperties::ObservationToken& ObservableProperties::ObservationToken::operator=(ObservationToken&& other) noexcept
{
    if (this != &other) {
        cancel();
        mState = std::move(other.mState);
        mObservation = std::move(other.mObservation);
    }
    return *this;
}

void ObservableProperties::ObservationToken::cancel()
{
    auto state = mState.lock();
    auto observation = mObservation.lock();
    mState.reset();
    mObservation.reset();
    if (state && observation) state->remove(*observation);
}

ObservableProperties::ObservableProperties() : mState(std::make_shared<State>()) {}

ObservableProperties::~ObservableProperties() = default;

void ObservableProperties::declare(std::string key, Value initialValue)
{
    [[maybe_unused]] bool inserted = mState->properties.try_emplace(std::move(key), State::Property{std::move(initialValue), {}}).second;
    assert(inserted && "property declared twice");
}

void ObservableProperties::addDependency(std::string key, std::string objectKey, std::string otherKey)
{
    auto object = mState->properties.find(objectKey);
    assert(object != mState->properties.end() && !object->second.dependency && "a dependency needs a declared plain property");
    if (object == mState->properties.end() || object->second.dependency) return;
    std::size_t index = mState->dependencies.size();
    if (!mState->properties.try_emplace(key, State::Property{{}, index}).second) {
        assert(false && "property declared twice");
        return;
    }
    mState->dependencies.push_back({std::move(key), std::move(objectKey), std::move(otherKey), {}});
    mState->subscribe(mState->dependencies.back());
}

const Value& ObservableProperties::get(std::string_view key) const
{
    const Value* value = lookup(key);
    return value ? *value : nullValue();
}

const Value* ObservableProperties::lookup(std::string_view key) const
{
    return mState->lookup(key);
}

std::vector<std::string> ObservableProperties::keys() const
{
    std::vector<std::string> keys;
    keys.reserve(mState->properties.size());
    for (const auto& [key, property] : mState->properties) keys.push_back(key);
    return keys;
}

void ObservableProperties::set(std::string_view key, Value value)
{
    auto it = mState->properties.find(key);
    assert(it != mState->properties.end() && !it->second.dependency && "set of an undeclared or dependent property");
    if (it == mState->properties.end() || it->second.dependency) return;
    mState->store(it, std::move(value));
}

bool ObservableProperties::setIfChanged(std::string_view key, Value value)
{
    auto it = mState->properties.find(key);
    assert(it != mState->properties.end() && !it->second.dependency && "set of an undeclared or dependent property");
    if (it == mState->properties.end() || it->second.dependency) return false;
    if (it->second.value == value) return false;
    mState->store(it, std::move(value));
    return true;
}

ObservableProperties::ObservationToken ObservableProperties::observe(std::string key, Options options, Handler handler) const
{
    assert(mState->properties.contains(key) && "observation of an undeclared property");
    auto observation = std::make_shared<Observation>(Observation{key, options, std::move(handler)});
    mState->observations.push_back(observation);
    ObservationToken token(mState, observation);
    if (options == Options::NewAndInitial) observation->handler(key, get(key));
    return token;
}

ObservableProperties::ObservationToken ObservableProperties::observeAll(Options options, Handler handler) const
{
    auto observation = std::make_shared<Observation>(Observation{std::nullopt, options, std::move(handler)});
    mState->observations.push_back(observation);
    ObservationToken token(mState, observation);
    if (options == Options::NewAndInitial) {
        for (const std::string& key : keys()) {
            if (!observation->active) break;
            observation->handler(key, get(key));
        }
    }
    return token;
}
