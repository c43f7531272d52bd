#include "daemon/device/LRNCreateTemporaryFileOperation.h"

#include "platform/orvellakit/product/OVKTemporaryFiles.h"

void LRNCreateTemporaryFileOperation::main()
{
    ErrorPtr error;
    std::optional<URL> file = ovk_writeFileInUniqueTemporaryDirectory(mData.value_or(Value::Data{}), mName, &error);
    if (!file) {
        setError(std::move(error));
        return;
    }
    setResultObject(Value(file->absoluteString()));
}
