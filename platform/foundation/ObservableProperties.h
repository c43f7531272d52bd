#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

// A string-keyed table of observable properties, owned by an object that exposes typed accessors
// over it:
//     std::int64_t lockState() const { return mProperties.get("lockState").integer().value_or(0); }
//
// Every key is declared before it is set or observed: the declared keys are exactly the object's
// properties, so that a look-up by name can tell "no such property" from an empty one. Setting or
// observing an undeclared key is a programming error (an assertion; ignored in release builds).
//
// Observers are called synchronously on the setter's thread, in the order they were added. The
// table belongs to one thread (the main thread) and takes no locks. Observers hold only their
// handlers: a handler that needs its target captures it weakly.
class ObservableProperties {
    struct State;
    struct Observation;

public:
    enum class Options {
        None,           // the handler is told the key; the value it gets is null
        New,            // the handler is told the key and the new value
        NewAndInitial,  // as New, and called once at registration with the current value
    };
    using Handler = std::function<void(std::string_view key, const Value& newValue)>;

    // Ends an observation when cancelled or destroyed. Cancelling twice, or after the table is
    // gone, does nothing. An observation cancelled during a delivery is not called again, not even
    // later in that delivery.
    class ObservationToken {
    public:
        ObservationToken() = default;
        ObservationToken(ObservationToken&& other) noexcept = default;
        ObservationToken& operator=(ObservationToken&& other) noexcept;
        ObservationToken(const ObservationToken&) = delete;
        ObservationToken& operator=(const ObservationToken&) = delete;
        ~ObservationToken() { cancel(); }

        void cancel();

    private:
        friend class ObservableProperties;
        ObservationToken(std::weak_ptr<State> state, std::weak_ptr<Observation> observation);

        std::weak_ptr<State> mState;
        std::weak_ptr<Observation> mObservation;
    };

    ObservableProperties();
    ~ObservableProperties();
    ObservableProperties(const ObservableProperties&) = delete;
    ObservableProperties& operator=(const ObservableProperties&) = delete;

    // Declares a property, without telling anyone.
    void declare(std::string key, Value initialValue = {});
    // Declares `key` as the property `otherKey` of the object held by this table's `objectKey`
    // (an ObservableObject, as a Value object; anything else reads as null). Observers of `key`
    // are told whenever `objectKey` is set (the object replaced or set to null) and whenever the
    // held object's `otherKey` changes; changes of an object no longer held are not heard.
    // `objectKey` must be declared first.
    void addDependency(std::string key, std::string objectKey, std::string otherKey);

    // The value of a property, read through the key path for a dependent key; null when there is
    // no such property (use lookup() to tell the two apart).
    const Value& get(std::string_view key) const;
    // The value of a property, or nullptr when no property has that name. Good until the next set.
    const Value* lookup(std::string_view key) const;
    // Every declared key, dependent ones included, in sorted order.
    std::vector<std::string> keys() const;

    // Stores the value and tells the observers, even when the value is equal to the old one.
    void set(std::string_view key, Value value);
    // Stores the value and tells the observers only when it differs from the current one (by
    // Value equality); answers whether it did.
    bool setIfChanged(std::string_view key, Value value);

    // Observing does not change the properties, so a table held as const (an object inside a
    // Value) can be observed.
    [[nodiscard]] ObservationToken observe(std::string key, Options options, Handler handler) const;
    [[nodiscard]] ObservationToken observeAll(Options options, Handler handler) const;

private:
    std::shared_ptr<State> mState;
};
