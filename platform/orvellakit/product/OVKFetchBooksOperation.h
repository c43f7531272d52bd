#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/orvellakit/product/OVKBookRequests.h"
#include "platform/orvellakit/task/RLYOperation.h"

// The student's books: the items that the book-library proxy lists, each made a book from its
// file, in the proxy's order. An item whose file cannot be read has no web address and is left
// out. Runs where its queue starts it (the framework's background queue); never fails.
class OVKFetchBooksOperation final : public RLYOperation {
public:
    using ShelfworksProxy = std::function<std::vector<std::shared_ptr<const OVKSWBookItem>>()>;

    static std::shared_ptr<OVKFetchBooksOperation> make(ShelfworksProxy shelfworksProxy, bool includeImages);

    bool includeImages() const { return mIncludeImages; }
    // Once finished: the result object's books.
    std::vector<std::shared_ptr<const OVKBook>> books() const;

    bool isAsynchronous() const override { return false; }
    std::string_view className() const override { return "OVKFetchBooksOperation"; }

protected:
    void main() override;

private:
    OVKFetchBooksOperation(ShelfworksProxy shelfworksProxy, bool includeImages);

    const ShelfworksProxy mShelfworksProxy;
    const bool mIncludeImages;
};

// The objects of type T in an array result object, in order.
template <class T>
std::vector<std::shared_ptr<const T>> ovk_objectsOfArray(const Value& array)
{
    std::vector<std::shared_ptr<const T>> objects;
    if (const Value::Array* entries = array.array())
        for (const Value& entry : *entries)
            if (auto object = std::dynamic_pointer_cast<const T>(entry.object())) objects.push_back(std::move(object));
    return objects;
}
