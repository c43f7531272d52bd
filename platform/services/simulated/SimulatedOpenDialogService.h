#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/services/OpenDialogService.h"

// The simulated received-files dialog: one on screen at a time, the rest waiting in order; a test
// reads what each was shown with and accepts or declines the one on screen. An auto-accepting
// dialog is still shown and waits for the test, so that its arguments can be read. Every dialog
// ever shown is kept with its answer.
class SimulatedOpenDialogService final : public OpenDialogService {
public:
    enum class Answer { None, Accepted, Declined, Cancelled };
    struct Record {
        std::uint64_t identifier = 0;
        Request request;
        Answer answer = Answer::None;
    };

    // The process's dialog, made on first use and kept for the life of the process.
    static std::shared_ptr<SimulatedOpenDialogService> shared();

    // The service.
    std::uint64_t showDialog(Request request, Completion completion) override;
    void cancelDialog(std::uint64_t dialog) override;

    // Driving and reading back.
    // The dialog on screen; none when none is.
    std::optional<Record> dialogOnScreen() const;
    // Every dialog asked for, in order, with its answer so far.
    std::vector<Record> dialogs() const;
    // Answers the dialog on screen; false when none is.
    bool accept();
    bool decline();

    std::string_view className() const override { return "SimulatedOpenDialogService"; }

private:
    bool answer(Answer answer);
    void finish(std::uint64_t dialog, Answer answer, Completion completion);

    mutable std::mutex mMutex;
    std::vector<Record> mRecords;
    // Shown first, waiting after; each with its completion.
    std::deque<std::pair<std::uint64_t, Completion>> mQueue;
    std::uint64_t mNextIdentifier = 1;
};
