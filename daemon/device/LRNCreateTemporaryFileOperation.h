#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/orvellakit/task/RLYOperation.h"

// Writes one received file into a new directory of its own in the daemon's temporary directory
// (ovk_writeFileInUniqueTemporaryDirectory: a safe name, 0600, created new) and ends with the
// file's URL (its string) as its result object, or with the file system's error. Its work is all
// in main(), on whichever queue runs it.
class LRNCreateTemporaryFileOperation final : public RLYOperation {
public:
    static constexpr std::string_view kClassName = "LRNCreateTemporaryFileOperation";

    LRNCreateTemporaryFileOperation(std::optional<Value::Data> data, std::optional<std::string> name)
        : mData(std::move(data)), mName(std::move(name))
    {
    }

    bool isAsynchronous() const override { return false; }
    std::string_view className() const override { return kClassName; }

protected:
    void main() override;

private:
    const std::optional<Value::Data> mData;
    const std::optional<std::string> mName;
};
