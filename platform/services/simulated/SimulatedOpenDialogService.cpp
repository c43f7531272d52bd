#include "platform/services/simulated/SimulatedOpenDialogService.h"

#include <algorithm>

#include "platform/foundation/RunLoop.h"

namespace {

ErrorPtr dialogError(std::int64_t code, std::string description)
{
    return Error::make(std::string(kOpenDialogErrorDomain), code, {{std::string(kErrorLocalizedDescriptionKey), Value(std::move(description))}});
}

}  // namespace

std::shared_ptr<SimulatedOpenDialogService> SimulatedOpenDialogService::shared()
{
    // Never destroyed: a dialog may still be answered while the process exits.
    static const auto* service = new std::shared_ptr<SimulatedOpenDialogService>(std::make_shared<SimulatedOpenDialogService>());
    return *service;
}

std::uint64_t SimulatedOpenDialogService::showDialog(Request request, Completion completion)
{
    std::lock_guard lock(mMutex);
    const std::uint64_t identifier = mNextIdentifier++;
    mRecords.push_back({identifier, std::move(request), Answer::None});
    mQueue.emplace_back(identifier, std::move(completion));
    return identifier;
}

void SimulatedOpenDialogService::cancelDialog(std::uint64_t dialog)
{
    Completion completion;
    {
        std::lock_guard lock(mMutex);
        auto it = std::find_if(mQueue.begin(), mQueue.end(), [&](const auto& entry) { return entry.first == dialog; });
        if (it == mQueue.end()) return;
        completion = std::move(it->second);
        mQueue.erase(it);
    }
    finish(dialog, Answer::Cancelled, std::move(completion));
}

std::optional<SimulatedOpenDialogService::Record> SimulatedOpenDialogService::dialogOnScreen() const
{
    std::lock_guard lock(mMutex);
    if (mQueue.empty()) return std::nullopt;
    for (const Record& record : mRecords)
        if (record.identifier == mQueue.front().first) return record;
    return std::nullopt;
}

std::vector<SimulatedOpenDialogService::Record> SimulatedOpenDialogService::dialogs() const
{
    std::lock_guard lock(mMutex);
    return mRecords;
}

bool SimulatedOpenDialogService::accept()
{
    return answer(Answer::Accepted);
}

bool SimulatedOpenDialogService::decline()
{
    return answer(Answer::Declined);
}

bool SimulatedOpenDialogService::answer(Answer answer)
{
    std::uint64_t dialog = 0;
    Completion completion;
    {
        std::lock_guard lock(mMutex);
        if (mQueue.empty()) return false;
        dialog = mQueue.front().first;
        completion = std::move(mQueue.front().second);
        mQueue.pop_front();
    }
    finish(dialog, answer, std::move(completion));
    return true;
}

void SimulatedOpenDialogService::finish(std::uint64_t dialog, Answer answer, Completion completion)
{
    {
        std::lock_guard lock(mMutex);
        for (Record& record : mRecords)
            if (record.identifier == dialog) record.answer = answer;
    }
    ErrorPtr error;
    if (answer == Answer::Declined) error = dialogError(kOpenDialogErrorDeclined, "The student declined the files");
    if (answer == Answer::Cancelled) error = dialogError(kOpenDialogErrorCancelled, "The dialog was withdrawn");
    if (completion) RunLoop::main().execute([completion = std::move(completion), error] { completion(error); });
}
