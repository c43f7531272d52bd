#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The root of every class with identity. Objects are held by std::shared_ptr; a class that needs
// a shared pointer to itself asks for it through sharedAs<T>() rather than deriving its own
// enable_shared_from_this, so that there is one control block per object.
class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // The name under which the class is known to the class registry and the wire coder.
    virtual std::string_view className() const { return "Object"; }
    // What logs and state dumps show of the object. Secret fields never appear here.
    virtual std::string description() const;
    // What a log line shows of the object where the argument is marked public (standard error
    // shows nothing else): its description, unless that holds an identifier that must stay
    // private, which this form then leaves out.
    virtual std::string publicDescription() const { return description(); }
    // Identity by default; value classes compare their fields.
    virtual bool isEqual(const Object& other) const { return this == &other; }
    virtual std::size_t hash() const;

protected:
    template <class T>
    std::shared_ptr<T> sharedAs() { return std::static_pointer_cast<T>(shared_from_this()); }
    template <class T>
    std::shared_ptr<const T> sharedAs() const { return std::static_pointer_cast<const T>(shared_from_this()); }
    template <class T>
    std::weak_ptr<T> weakAs() { return sharedAs<T>(); }
};

using ObjectPtr = std::shared_ptr<Object>;
using ConstObjectPtr = std::shared_ptr<const Object>;
