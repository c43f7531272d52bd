#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/foundation/Object.h"
#include "platform/foundation/URL.h"

class OVKBook;
class OVKChapter;

// A prefix of links, and what it stands for (a book or a chapter): it handles every link whose
// absolute string begins with its URL's and goes on, if at all, with a new path component, the
// query or the fragment (a book at ".../b1" handles ".../b1/c2" and ".../b1#p3", not ".../b10").
class LRNURLHandler final : public Object {
public:
    using Handlers = std::vector<std::shared_ptr<const LRNURLHandler>>;

    LRNURLHandler(URL url, std::shared_ptr<const Object> userInfo);
    // The item's webURL, the item as userInfo.
    static std::shared_ptr<const LRNURLHandler> withBook(std::shared_ptr<const OVKBook> book);
    static std::shared_ptr<const LRNURLHandler> withChapter(std::shared_ptr<const OVKChapter> chapter);

    // One handler per book, in order.
    static Handlers handlersWithBooks(const std::vector<std::shared_ptr<const OVKBook>>& books);
    // One handler per chapter and per subchapter at any depth, each chapter before its
    // subchapters, walked with a stack however deep the chapters go.
    static Handlers handlersWithChapters(const std::vector<std::shared_ptr<const OVKChapter>>& chapters);

    const URL& url() const { return mURL; }
    const std::shared_ptr<const Object>& userInfo() const { return mUserInfo; }
    bool handlesURL(const URL& url) const;

    std::string_view className() const override { return "LRNURLHandler"; }

private:
    const URL mURL;
    const std::shared_ptr<const Object> mUserInfo;
};
