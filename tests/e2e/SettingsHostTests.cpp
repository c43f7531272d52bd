#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/orvellakit/management/GVFControlGroupIdentifier.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKCourseInvitation.h"
#include "support/ChildProcess.h"
#include "support/EntitlementPolicy.h"
#include "support/SimulatedTabletRoot.h"
#include "support/TestCertificateAuthority.h"
#include "support/TestTeacher.h"

namespace {

std::string key(std::string_view name) { return std::string(name); }

// The programs as a student runs them: learnerd, and settings-host showing the OrvellaSettings
// pane it finds beside itself, on a fresh root of the test's own; the test is the student's
// hands and eyes through the host's live page (docs/settings-host.md), and a teacher on loopback.
// The programs run on real time, so every wait below is a guard that ends as soon as the page
// shows what it waits for.
class SettingsHostTest : public ::testing::Test {
protected:
    static constexpr auto kGuard = std::chrono::seconds(30);

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(grantEntitlementsToThisUser({{"com.quillon.learnerd-access", Value(true)}}));
        // Beacons on loopback, to a port the daemon picks (its state names it).
        auto daemonDefaults = UserDefaults::standardDefaults();
        ASSERT_TRUE(daemonDefaults->set("ClassSessionBeaconAddress", Value("127.0.0.1")));
        ASSERT_TRUE(daemonDefaults->set("ClassSessionBeaconPort", Value(0)));

        learnerd = std::make_unique<ChildProcess>(LEARNERD_BINARY, std::vector<std::string>{}, environment());
        ASSERT_TRUE(learnerd->waitForOutput("Listening on com.quillon.learnerd")) << learnerd->standardError;
        auto hostEnvironment = environment();
        hostEnvironment["SETTINGS_HOST_PORT"] = "0";
        host = std::make_unique<ChildProcess>(SETTINGS_HOST_BINARY, std::vector<std::string>{}, hostEnvironment);
        ASSERT_TRUE(host->waitForStandardOutput("\n")) << host->standardOutput << host->standardError;
        std::smatch found;
        const std::regex start(R"(settings-host: open http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)\n)");
        ASSERT_TRUE(std::regex_search(host->standardOutput, found, start)) << host->standardOutput << host->standardError;
        page = std::make_unique<httplib::Client>("127.0.0.1", std::stoi(found[1].str()));
        page->set_connection_timeout(5);
        page->set_read_timeout(10);
        cookie = {{"Cookie", "settings_host_token=" + found[2].str()}};
    }
    void TearDown() override
    {
        // Both stop as their users stop them; the daemon leaves nothing behind.
        if (host) host->signal(SIGTERM);
        if (learnerd) {
            learnerd->signal(SIGTERM);
            EXPECT_EQ(learnerd->exitStatus(), 0) << learnerd->standardError;
        }
    }

    std::map<std::string, std::string> environment() const
    {
        // SimulatedTabletRoot set them for this process.
        return {{"LEARNERD_ROOT", ::getenv("LEARNERD_ROOT")}, {"LEARNERD_RUNTIME_DIR", ::getenv("LEARNERD_RUNTIME_DIR")}};
    }

    // The live page's text snapshot; the invitations header's spinner, which blinks every five
    // seconds, is left out.
    std::string snapshot()
    {
        auto answer = page->Get("/snapshot.txt", cookie);
        if (!answer || answer->status != 200) return "(no snapshot: " + (answer ? std::to_string(answer->status) : httplib::to_string(answer.error())) + ")";
        static const std::regex blinking(R"(^(  header "[^\n]*") spinner$)", std::regex::multiline);
        return std::regex_replace(answer->body, blinking, "$1");
    }
    // Runs this side (the teacher) until the page shows `expected`.
    bool pageShows(const std::string& expected)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            learnerd->readAvailable();
            host->readAvailable();
            if ((shown = snapshot()) == expected) return true;
            RunLoop::main().runUntil([] { return false; }, 0.05);
        }
        return false;
    }
    // What a person does on the page; false when the page refuses it.
    bool act(httplib::Params action)
    {
        auto answer = page->Post("/action", cookie, action);
        return answer && answer->status == 303;
    }
    // The daemon's state line `name`, once the daemon has one.
    std::optional<std::string> daemonState(std::string_view name)
    {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            ChildProcess learnerctl(LEARNERCTL_BINARY, {"state"}, environment());
            learnerctl.waitForExit();
            const std::string prefix = "\n" + std::string(name) + ": ";
            const std::string text = "\n" + learnerctl.standardOutput;
            if (const auto at = text.find(prefix); at != std::string::npos)
                return text.substr(at + prefix.size(), text.find('\n', at + 1) - at - prefix.size());
            learnerd->readAvailable();
            RunLoop::main().runUntil([] { return false; }, 0.1);
        }
        return std::nullopt;
    }

    std::shared_ptr<OVKCourseInvitation> invitation() const
    {
        auto made = std::make_shared<OVKCourseInvitation>();
        made->courseIdentifier = course;
        made->courseName = "Chemistry";
        made->instructorName = "Mr Fox";
        made->anchorCertificates = {authority.certificate()};
        return made;
    }

    SimulatedTabletRoot root;
    std::unique_ptr<ChildProcess> learnerd;
    std::unique_ptr<ChildProcess> host;
    std::unique_ptr<httplib::Client> page;
    httplib::Headers cookie;
    std::string shown;
    TestCertificateAuthority authority{"Mr Fox's Authority"};
    const std::shared_ptr<const GVFControlGroupIdentifier> course =
        GVFControlGroupIdentifier::make(*UUID::fromString("3C4D5E6F-7081-4293-A4B5-C6D7E8F90A1B"), 21);
};

const std::string kAbout =
    "screen \"Orvella\"\n"
    "  footer \"Orvella allows teachers to access and control your Tabrix, including opening apps, navigating to websites and document "
    "pages, to assist with classroom learning.\"\n";
const std::string kJoinModeAndPermissions =
    "  row \"Join Classes\" value \"Automatically\" accessory disclosure\n"
    "  footer \"Teachers will be able to assist you by controlling your Tabrix, without prompting, when you are in their class.\"\n"
    "  header \"ALLOW TEACHER TO\"\n"
    "  row \"Lock Apps and Device\" value \"Never\" accessory disclosure\n"
    "  row \"Projexa and View Screen\" value \"Never\" accessory disclosure\n";

TEST_F(SettingsHostTest, AStudentJoinsATeachersClassWithTheCodeOnThePane)
{
    // The root screen of the running daemon: no class yet, the join mode and permissions of a fresh tablet.
    ASSERT_TRUE(pageShows(kAbout + "  header \"CLASSES\"\n  row \"No Classes\" disabled\n" + kJoinModeAndPermissions)) << shown;

    // The pane browses for invitations; a teacher nearby invites the student.
    const std::optional<std::string> beaconPort = daemonState("Beacon Port");
    ASSERT_TRUE(beaconPort) << learnerd->standardError;
    TestTeacher::Options options;
    options.identity = authority.issue("leader: Mr Fox");
    options.userInfo = {{key(OVKTaskClientSessionIdentifierUserInfoKey), course->stringValue() + "@127.0.0.1"}};
    auto teacher = TestTeacher::make(std::move(options));
    teacher->startAdvertising(static_cast<std::uint16_t>(std::stoi(*beaconPort)));
    ASSERT_TRUE(teacher->waitUntilConnected(kGuard.count())) << learnerd->standardError;
    auto invited = teacher->invite(invitation());
    const std::string invitationRow = kAbout + "  header \"NEW CLASS INVITATION\"\n  row \"Add Chemistry\"\n";
    ASSERT_TRUE(pageShows(invitationRow + "  header \"CLASSES\"\n  row \"No Classes\" disabled\n" + kJoinModeAndPermissions)) << shown;

    // The row opens the sheet, where the student gives a name and the teacher's code.
    const std::string rootWithInvitation = invitationRow + "  header \"CLASSES\"\n  row \"No Classes\" disabled\n" + kJoinModeAndPermissions;
    const auto sheet = [&](std::string_view add, std::string_view information, std::string_view code) {
        return rootWithInvitation + "sheet \"Add Chemistry\" left \"Cancel\" right \"Add\"" + std::string(add) +
               "\n"
               "  row \"Chemistry, Mr Fox\"\n"
               "  header \"MY INFORMATION\"\n" +
               std::string(information) + "  row \"Enter the code provided by the teacher to add this class:\" input \"\" " + std::string(code) +
               "\n"
               "  footer \"Adding this class allows the teacher to access and control your Tabrix, including opening apps, navigating to "
               "websites and document pages, to assist you with learning in the classroom.\"\n";
    };
    ASSERT_TRUE(act({{"kind", "tap"}, {"section", "1"}, {"row", "0"}})) << snapshot();
    ASSERT_TRUE(pageShows(sheet(" disabled", "  row \"\" input \"Name\" \"\" focus\n", "\"––––\""))) << shown;
    ASSERT_TRUE(act({{"kind", "type"}, {"section", "1"}, {"row", "0"}, {"index", "0"}, {"text", "Ana Diaz"}})) << snapshot();
    ASSERT_TRUE(act({{"kind", "type"}, {"section", "2"}, {"row", "0"}, {"index", "0"}, {"text", "1234"}})) << snapshot();
    ASSERT_TRUE(pageShows(sheet("", "  row \"Ana Diaz\" input \"Name\" \"Ana Diaz\"\n", "\"1234\" focus"))) << shown;

    // "Add": the sheet goes, the daemon hands the code to the teacher, and the row waits for the teacher.
    ASSERT_TRUE(act({{"kind", "right"}})) << snapshot();
    ASSERT_TRUE(pageShows(kAbout + "  header \"NEW CLASS INVITATION\"\n  row \"Add Chemistry\" value \"Waiting For Teacher…\" spinner\n" +
                          "  header \"CLASSES\"\n  row \"No Classes\" disabled\n" + kJoinModeAndPermissions))
        << shown;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !teacher->invitationNotifications().empty(); }, kGuard.count()));
    const auto& [acceptedName, acceptance] = teacher->invitationNotifications().front();
    EXPECT_EQ(acceptedName, OVKInviteToCourseDidAcceptNotificationName);
    // What the student typed, under the identifier the daemon gives the student in this class.
    const auto entry = [&](std::string_view name) {
        const auto found = acceptance.find(key(name));
        return found == acceptance.end() ? Value() : found->second;
    };
    EXPECT_EQ(entry(OVKInviteToCoursePinUserInfoKey), Value("1234"));
    const Value information = entry(OVKInviteToCourseStudentInformationUserInfoKey);
    ASSERT_TRUE(information.dictionary()) << information.description();
    ASSERT_EQ(information.dictionary()->count(key(kOVKAdHocConfigurationStudentDisplayNameKey)), 1u);
    EXPECT_EQ(information.dictionary()->at(key(kOVKAdHocConfigurationStudentDisplayNameKey)), Value("Ana Diaz"));
    EXPECT_FALSE(invited->isFinished());

    // The teacher takes the student in: the invitation goes, and the class is the student's.
    ASSERT_TRUE(teacher->answerInvitation(invited));
    ASSERT_TRUE(pageShows(kAbout + "  header \"CLASSES\"\n  row \"Chemistry\" accessory info\n" + kJoinModeAndPermissions)) << shown;
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return invited->isFinished(); }, kGuard.count()));
    EXPECT_FALSE(invited->error()) << invited->error()->description();
}

}  // namespace
