#pragma once

class ObservableProperties;

// An object whose properties can be observed by key (the device model, the open-application
// monitor). Mixed into an Object subclass, it lets another object's table depend on this one's
// keys when a property of that table holds this object.
class ObservableObject {
public:
    virtual ~ObservableObject() = default;
    virtual const ObservableProperties& observableProperties() const = 0;
};
