/*
 * Exercises the simulated alert service: a queue that shows one alert at a time, takes answers as
 * a user would give them, and hands each to its alert's handler through the run loop. create()
 * makes an alert whose answers land in `deliveries`, and answer() acts on whichever alert is on
 * screen. Ending that alert brings up the next held one at once, but its handler runs only when
 * the loop does. Tests therefore check the stage records for what happened and `deliveries` for
 * what was told.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TestLogSink.h"
#include "platform/services/simulated/SimulatedAlertService.h"

namespace {

using Stage = SimulatedAlertService::Stage;

// The header and the "OK" title are written last and win over the same keys in `more`, so a test
// that needs a bad header must build its dictionary itself.
Value::Dictionary alertOptions(const std::string& header, Value::Dictionary more = {})
{
    more.insert_or_assign(std::string(AlertService::kHeaderKey), header);
    more.insert_or_assign(std::string(AlertService::kDefaultButtonTitleKey), "OK");
    return more;
}

// One answer as the handler received it.
struct Delivery {
    AlertService::AlertPtr alert;
    std::uint64_t responseFlags = 0;
};

class AlertServiceTest : public ::testing::Test {
protected:
    // Installed before the service is made, so alert time-outs follow the test's clock and not
    // real time.
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<SimulatedAlertService> service = std::make_shared<SimulatedAlertService>(/*logsShownAlerts=*/false);
    std::vector<Delivery> deliveries;

    // An alert whose answer is recorded in `deliveries`.
    AlertService::AlertPtr create(const std::string& header, double timeout = 0, std::uint64_t flags = AlertService::kPlainAlertLevel,
                                  Value::Dictionary more = {})
    {
        // Receives the refusal code, used only in the failure message below.
        std::int32_t code = 0;
        AlertService::AlertPtr alert = service->createAlert(timeout, flags, alertOptions(header, std::move(more)), &code);
        EXPECT_TRUE(alert) << "refused with " << code;
        if (alert) {
            EXPECT_TRUE(service->setAnswerHandler(alert, RunLoop::main(), recorder()));
        }
        return alert;
    }

    // The handler captures the fixture, so it must not run after the test has ended.
    AlertService::AnswerHandler recorder()
    {
        return [this](const AlertService::AlertPtr& alert, std::uint64_t response) { deliveries.push_back({alert, response}); };
    }

    // Gives nullopt both when no alert is on screen and when the one there has no header.
    std::optional<std::string> currentHeader() const
    {
        std::optional<SimulatedAlertService::AlertRecord> current = service->currentAlert();
        return current ? current->header() : std::nullopt;
    }
};

TEST_F(AlertServiceTest, ShowsOneAlertAtATimeAndHoldsTheOthersInOrder)
{
    auto first = create("first");
    auto second = create("second");
    auto third = create("third");
    EXPECT_EQ(currentHeader(), "first");
    EXPECT_EQ(service->alerts()[1].stage, Stage::Held);

    // Withdrawing a held alert answers it as cancelled without ever showing it.
    service->cancelAlert(second);
    EXPECT_EQ(currentHeader(), "first");
    // Answers "first". As "second" was withdrawn while held, "third" comes on screen next.
    ASSERT_TRUE(service->answer(AlertService::kResponseAlternate));
    EXPECT_EQ(currentHeader(), "third");
    ASSERT_TRUE(service->answer(AlertService::kResponseDefault));
    EXPECT_FALSE(service->currentAlert());
    EXPECT_FALSE(service->answer(AlertService::kResponseDefault)) << "nothing left on screen";

    EXPECT_TRUE(deliveries.empty()) << "answers arrive through the executor, never inline";
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(deliveries.size(), 3u);
    // Deliveries follow the order in which the alerts ended, second, first, third, not the order
    // in which they were made.
    EXPECT_EQ(deliveries[0].alert, second);
    EXPECT_EQ(deliveries[0].responseFlags, AlertService::kResponseCancelled);
    EXPECT_EQ(deliveries[1].alert, first);
    EXPECT_EQ(deliveries[1].responseFlags, AlertService::kResponseAlternate);
    EXPECT_EQ(deliveries[2].alert, third);

    // The records do keep the order of creation, and ended alerts stay in them, so indexes are
    // stable through the test.
    const auto records = service->alerts();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].stage, Stage::Answered);
    EXPECT_EQ(records[1].stage, Stage::Withdrawn);
    EXPECT_EQ(records[2].stage, Stage::Answered);

    // Answered alerts stay answered: a late withdrawal changes nothing.
    service->cancelAlert(first);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(deliveries.size(), 3u);
    EXPECT_EQ(service->alerts()[0].responseFlags, AlertService::kResponseAlternate);
}

TEST_F(AlertServiceTest, TheResponseWordCarriesTheButtonLowAndTheExtraBitsAbove)
{
    // The button takes the lowest two bits, and those bits are masked out of the extra word:
    // 0x30003 becomes 0x30000, and with button 1 the response is 0x30001. Likewise 0x10000 with
    // button 2 gives 0x10002.
    const struct {
        std::uint64_t button;
        std::uint64_t extraHighBits;
        std::uint64_t responseFlags;
    } cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {2, 0, 2},
        {3, 0, 3},
        {2, 0x10000, 0x10002},
        // Bits of the extra word that would reach the button are not the test's to set.
        {1, 0x30003, 0x30001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.responseFlags);
        // The same service serves every row, so earlier deliveries are dropped to let the count of
        // 1 hold. Each alert is answered within its row, so the next one is shown at once.
        deliveries.clear();
        create("alert");
        ASSERT_TRUE(service->answer(c.button, {}, c.extraHighBits));
        RunLoop::main().runUntilIdle();
        ASSERT_EQ(deliveries.size(), 1u);
        EXPECT_EQ(deliveries[0].responseFlags, c.responseFlags);
    }
}

TEST_F(AlertServiceTest, TextFieldsAnswerWithTheirContents)
{
    const Value::Dictionary fields{
        {std::string(AlertService::kTextFieldTitlesKey), Value::Array{"Name", "PIN"}},
        {std::string(AlertService::kTextFieldValuesKey), Value::Array{"Kim"}},  // the PIN field starts empty
    };
    // The secure flag takes the field's index, so 1 marks the PIN field and leaves the name
    // readable.
    auto alert = create("Enroll", 0, AlertService::kPlainAlertLevel | AlertService::secureTextFieldFlag(1), fields);
    auto current = service->currentAlert();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->textFieldTitles(), (std::vector<std::string>{"Name", "PIN"}));
    EXPECT_FALSE(current->isTextFieldSecure(0));
    EXPECT_TRUE(current->isTextFieldSecure(1));
    // The values come back one for each title. The missing second value is filled in as an empty
    // string, even before any answer.
    const Value kBefore = Value::Array{"Kim", ""};
    EXPECT_EQ(service->responseDictionary(alert), (Value::Dictionary{{std::string(AlertService::kTextFieldValuesKey), kBefore}}));

    // A refused answer must leave the alert on screen, or the valid answer below would have
    // nothing to act on.
    EXPECT_FALSE(service->answer(0, {"a", "b", "c"})) << "more values than fields";
    ASSERT_TRUE(service->currentAlert());
    // Typing into the first field only: the second keeps its contents.
    ASSERT_TRUE(service->answer(0, {"Lee"}));
    const Value kAfter = Value::Array{"Lee", ""};
    EXPECT_EQ(service->responseDictionary(alert), (Value::Dictionary{{std::string(AlertService::kTextFieldValuesKey), kAfter}}));

    // An alert without fields answers an empty dictionary.
    auto plain = create("plain");
    service->answer(0, {});
    EXPECT_TRUE(service->responseDictionary(plain).empty());
}

TEST_F(AlertServiceTest, TimeOutsRunOnTheLoopsClockFromWhenTheAlertIsShown)
{
    create("blocking");
    create("timed", 10);
    // Three times the second alert's time-out passes while it is held, and none of it counts.
    clock->advance(30);
    EXPECT_EQ(currentHeader(), "blocking") << "no time-out: it stays";
    // Brings "timed" on screen at 30, so it is due at 40: 9.9 more leaves it up and the last 0.1
    // ends it.
    service->answer(0);

    clock->advance(9.9);
    EXPECT_EQ(currentHeader(), "timed") << "its ten seconds began when it came on screen";
    clock->advance(0.1);
    EXPECT_FALSE(service->currentAlert());
    // Both answers are here without a runUntilIdle(), so advancing the clock also runs the loop's
    // waiting work.
    ASSERT_EQ(deliveries.size(), 2u);
    // The handler sees the same response for a time-out as for a cancellation. Only the stage in
    // the record tells them apart.
    EXPECT_EQ(deliveries[1].responseFlags, AlertService::kResponseCancelled);
    EXPECT_EQ(service->alerts()[1].stage, Stage::TimedOut);

    // Driving a time-out: only an alert that has one.
    create("untimed");
    // The refusal leaves the alert up, so it still has to be answered before the next one can
    // show.
    EXPECT_FALSE(service->timeOut());
    service->answer(0);
    create("timed again", 60);
    EXPECT_TRUE(service->timeOut());
    // Twice the 60 of the alert just timed out by hand, so a timer left running would fire here
    // and add a fifth delivery.
    clock->advance(120);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(deliveries.back().responseFlags, AlertService::kResponseCancelled);
    EXPECT_EQ(deliveries.size(), 4u) << "the invalidated timer did not answer again";
}

TEST_F(AlertServiceTest, RefusesWhenToldAndOptionsItCannotShow)
{
    // Options are checked by type and by fit: two values for one title are refused, though the
    // text field test shows that fewer values than titles are fine. The code 5 in the first row is
    // the test's own and must come back unchanged.
    const struct {
        const char* name;
        bool failFirst;
        Value::Dictionary options;
        std::int32_t code;
    } cases[] = {
        {"told to", true, alertOptions("fine"), 5},
        {"header not a string", false, Value::Dictionary{{std::string(AlertService::kHeaderKey), 7}}, AlertService::kErrorInvalidOptions},
        {"flag not a boolean", false, Value::Dictionary{{std::string(AlertService::kTopMostKey), "YES"}}, AlertService::kErrorInvalidOptions},
        {"field title not a string", false, Value::Dictionary{{std::string(AlertService::kTextFieldTitlesKey), Value::Array{1}}},
         AlertService::kErrorInvalidOptions},
        {"more values than fields", false,
         Value::Dictionary{{std::string(AlertService::kTextFieldTitlesKey), Value::Array{"PIN"}},
                           {std::string(AlertService::kTextFieldValuesKey), Value::Array{"1", "2"}}},
         AlertService::kErrorInvalidOptions},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set within the row because it applies to one creation only. The other rows are refused
        // for their options alone.
        if (c.failFirst) service->failNextCreation(c.code);
        std::int32_t code = 0;
        EXPECT_FALSE(service->createAlert(0, AlertService::kPlainAlertLevel, c.options, &code));
        EXPECT_EQ(code, c.code);
    }
    EXPECT_TRUE(service->alerts().empty()) << "refused alerts were never made";
    // The code pointer may be null when the caller does not want the reason.
    EXPECT_TRUE(service->createAlert(0, AlertService::kPlainAlertLevel, alertOptions("next"), nullptr)) << "the refusal was once";
}

TEST_F(AlertServiceTest, AnAnswerBeforeTheHandlerWaitsForItAndGoesOnce)
{
    auto alert = service->createAlert(0, AlertService::kPlainAlertLevel, alertOptions("early"), nullptr);
    ASSERT_TRUE(alert);
    service->answer(2);
    // The loop runs with no handler set, so the answer has to be kept and not dropped as
    // delivered.
    RunLoop::main().runUntilIdle();
    ASSERT_TRUE(service->setAnswerHandler(alert, RunLoop::main(), recorder()));
    // Had this second handler been accepted, the answer could have arrived twice.
    EXPECT_FALSE(service->setAnswerHandler(alert, RunLoop::main(), recorder())) << "one handler per alert";
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(deliveries.size(), 1u);
    EXPECT_EQ(deliveries[0].responseFlags, 2u);
}

TEST_F(AlertServiceTest, ReleasingForgetsTheAlertAndCountsLaterCalls)
{
    auto shown = create("shown");
    // Held until "shown" leaves the screen. It also gives the counter check at the end an alert
    // that was never released.
    auto held = create("held");
    // Released unanswered: it leaves the screen without an answer, and the next one shows.
    service->releaseAlert(shown);
    EXPECT_EQ(currentHeader(), "held");
    service->cancelAlert(shown);
    EXPECT_FALSE(service->setAnswerHandler(shown, RunLoop::main(), recorder()));
    EXPECT_TRUE(service->responseDictionary(shown).empty());
    service->releaseAlert(shown);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(deliveries.empty());

    const auto record = service->alerts()[0];
    EXPECT_TRUE(record.released);
    EXPECT_EQ(record.stage, Stage::Withdrawn);
    // Unset, not zero: zero is a valid response, so a missing answer needs its own state.
    EXPECT_FALSE(record.responseFlags);
    // The four calls made on the released alert: the cancel, the refused handler, the dictionary
    // query and the second release. The first release is not counted.
    EXPECT_EQ(record.callsAfterRelease, 4u);
    EXPECT_EQ(service->alerts()[1].callsAfterRelease, 0u);
}

TEST_F(AlertServiceTest, LogsEachAlertAsItComesOnScreenWhenAskedTo)
{
    auto sink = TestLogSink::install();
    service->setLogsShownAlerts(true);
    // alertOptions() adds "OK" to the alternate title given here, so the logged line lists two
    // buttons, the default one first.
    create("Join Biology?", 0, AlertService::kPlainAlertLevel,
           Value::Dictionary{{std::string(AlertService::kAlternateButtonTitleKey), "Not Now"}});
    create("Second");
    ASSERT_EQ(sink->messages(LogLevel::Default).size(), 1u) << "the held alert is not on screen yet";
    EXPECT_EQ(sink->messages(LogLevel::Default)[0], "Alert shown: \"Join Biology?\" buttons \"OK\", \"Not Now\"");
    EXPECT_EQ(sink->records()[0].category, "General");
    // Equal texts mean that no part of the line, the header included, is marked private.
    EXPECT_EQ(sink->records()[0].publicMessage, sink->records()[0].fullMessage);
    // Takes "Join Biology?" off the screen. "Second" comes up and is logged now, not when it was
    // created.
    service->answer(0);
    EXPECT_TRUE(sink->contains("Alert shown: \"Second\""));

    service->setLogsShownAlerts(false);
    create("Quiet");
    // "Quiet" was held behind "Second", so this answer ends "Second" and brings "Quiet" on screen,
    // the moment at which a line would be logged.
    service->answer(0);
    EXPECT_FALSE(sink->contains("Quiet"));
}

} // namespace
