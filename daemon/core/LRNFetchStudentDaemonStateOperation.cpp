#include "daemon/core/LRNFetchStudentDaemonStateOperation.h"

#include <algorithm>
#include <vector>

#include "daemon/core/LRNDaemon.h"
#include "daemon/core/LRNRequestDispatchTable.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"

namespace {

const LRNRequestDispatchRegistration<LRNFetchStudentDaemonStateOperation, OVKFetchStudentDaemonStateRequest> registration;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

char folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order in which names are shown to users: letters without regard to case, and runs of digits
// by their numbers ("Session 9" before "Session 10"); texts that tie so compare by their bytes.
bool precedesInShownOrder(std::string_view a, std::string_view b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            while (i < a.size() && a[i] == '0') ++i;
            while (j < b.size() && b[j] == '0') ++j;
            std::size_t runA = i;
            std::size_t runB = j;
            while (runA < a.size() && isDigit(a[runA])) ++runA;
            while (runB < b.size() && isDigit(b[runB])) ++runB;
            const std::string_view numberA = a.substr(i, runA - i);
            const std::string_view numberB = b.substr(j, runB - j);
            if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
            if (numberA != numberB) return numberA < numberB;
            i = runA;
            j = runB;
            continue;
        }
        if (folded(a[i]) != folded(b[j])) return folded(a[i]) < folded(b[j]);
        ++i;
        ++j;
    }
    if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
    return a < b;
}

}  // namespace

std::shared_ptr<LRNFetchStudentDaemonStateOperation> LRNFetchStudentDaemonStateOperation::make(
    std::shared_ptr<Object> request, std::shared_ptr<const LRNTaskOperationContext> context,
    std::weak_ptr<LRNTaskOperationDelegate> delegate)
{
    return std::shared_ptr<LRNFetchStudentDaemonStateOperation>(
        new LRNFetchStudentDaemonStateOperation(std::move(request), std::move(context), std::move(delegate)));
}

bool LRNFetchStudentDaemonStateOperation::validateRequest(const std::shared_ptr<Object>& request, ErrorPtr* error)
{
    return validateRequestClass<OVKFetchStudentDaemonStateRequest>(request, RequestFamily::Product, error);
}

std::string LRNFetchStudentDaemonStateOperation::stateDescription(const Value::Dictionary& state)
{
    std::vector<std::string> lines;
    lines.reserve(state.size());
    for (const auto& [key, value] : state) {
        const std::string* text = value.string();
        lines.push_back(key + ": " + (text ? *text : value.description()));
    }
    std::ranges::sort(lines, precedesInShownOrder);
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty()) joined += '\n';
        joined += line;
    }
    return joined;
}

void LRNFetchStudentDaemonStateOperation::runWithRequest(const std::shared_ptr<Object>&)
{
    auto result = std::make_shared<OVKFetchStudentDaemonStateResultObject>();
    result->setStateDescription(stateDescription(LRNDaemon::sharedDaemon()->stateDictionary()));
    endOperationWithResultObject(Value(std::shared_ptr<const Object>(result)));
}
