// A settings pane for the host's tests: its first row shows what learnerd reports of itself
// (fetched through the daemon proxy at every connection), then a name entry, a button that
// shows an alert with the name, and a link to a second screen. Loaded by settings-host like the
// real pane.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/ClassRegistry.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxy.h"
#include "platform/orvellakit/pane/OVKStudentDaemonProxyObserver.h"
#include "platform/orvellakit/product/OVKDaemonRequests.h"
#include "platform/orvellakit/task/RLYTaskClientOperation.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/TextField.h"
#include "platform/ui/host/SettingsPane.h"
#include "platform/ui/list/ListCell.h"
#include "platform/ui/list/ListController.h"
#include "platform/ui/list/Specifier.h"

namespace {

// The table row with the text entry. It is created through the class registry under the name that
// the "name" specifier carries.
class TestNameCell final : public ListCell {
public:
    std::string_view className() const override { return "TestPaneNameCell"; }
    void setUp(Style style, const std::string& reuseIdentifier) override
    {
        ListCell::setUp(style, reuseIdentifier);
        field = TextField::make();
        field->setPlaceholder("Name");
        field->setFrame(Rect(15, 0, 280, 44));
        contentView()->addSubview(field);
    }
    // Public because TestPaneController::greet() reads the typed text straight from the cell.
    std::shared_ptr<TextField> field;
};

// The second screen, reached only by its registered name, which the "More" link carries.
class TestPaneDetail final : public ListController {
public:
    std::string_view className() const override { return "TestPaneDetail"; }

protected:
    void viewDidLoad() override
    {
        ListController::viewDidLoad();
        setTitle("Detail");
    }
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override
    {
        return {Specifier::group("DETAIL"), Specifier::make("Nothing more here", Specifier::Kind::Static)};
    }
};

class TestPaneController final : public ListController, public OVKStudentDaemonProxyObserver {
public:
    static std::shared_ptr<TestPaneController> make()
    {
        // The constructor is private, so make_shared cannot be used here. The pane must already
        // belong to a shared_ptr when it is handed to addObserver() as an observer.
        auto pane = std::shared_ptr<TestPaneController>(new TestPaneController());
        pane->setTitle("Test Pane");
        pane->mProxy = OVKStudentDaemonProxy::make();
        pane->mProxy->addObserver(pane);
        // Connecting comes after addObserver(), so that the pane is already listening when the
        // connection is reported.
        pane->mProxy->connect();
        return pane;
    }
    std::string_view className() const override { return "TestPaneController"; }

    // Runs at every connection, so a reconnect fetches the state again and replaces the text from
    // the previous one.
    void daemonProxyDidConnect(OVKStudentDaemonProxy& proxy) override
    {
        auto operation = proxy.enqueuedOperationForRequest(std::make_shared<OVKFetchStudentDaemonStateRequest>());
        // The pane is passed as the target and comes back as an Object&, so the lambda captures
        // nothing and the static_cast is valid only because this same pane was registered.
        operation->addTarget(
            sharedAs<Object>(),
            [](Object& target, Operation& operation, const Value&) {
                auto& pane = static_cast<TestPaneController&>(target);
                const auto state = operation.resultObject().objectAs<OVKFetchStudentDaemonStateResultObject>();
                // A result that is missing or of another type gives a null state, shown as
                // "unreachable". The text is stored before the reload, so a getter run by the
                // reload reads the new value.
                pane.mDaemonState = state ? state->stateDescription : "unreachable";
                pane.reloadSpecifiers();
            },
            Operation::kEventDidFinish);
    }
    void didReceiveNotification(OVKStudentDaemonProxy&, const std::string&, const Value::Dictionary&) override {}

protected:
    std::vector<std::shared_ptr<Specifier>> buildSpecifiers() override
    {
        auto daemon = Specifier::group("LEARNERD");
        auto state = Specifier::make("Daemon", Specifier::Kind::Static);
        // The getter reads mDaemonState when it is called, not when the row is built.
        state->setValueGetter(sharedAs<Object>(), [](Object& target, Specifier&) {
            const auto& text = static_cast<TestPaneController&>(target).mDaemonState;
            // Only the first line fits the row: "running\nidle" shows "running". Without a
            // newline, find() returns npos and substr() keeps the whole text.
            return std::optional<std::string>(text.empty() ? "connecting" : text.substr(0, text.find('\n')));
        });
        auto you = Specifier::group("YOU");
        auto name = Specifier::make(std::nullopt, Specifier::Kind::Static);
        // Must equal the name TestNameCell is registered under, or the row would not get the cell
        // that greet() looks for.
        name->setCellClassName("TestPaneNameCell");
        // greet() finds the row by this identifier and dereferences the result, so the two strings
        // must change together.
        name->setIdentifier("name");
        auto greet = Specifier::make("Greet", Specifier::Kind::Button);
        greet->setButtonAction(sharedAs<Object>(), [](Object& target, Specifier&) { static_cast<TestPaneController&>(target).greet(); });
        auto more = Specifier::make("More", Specifier::Kind::Link);
        more->setDetailControllerClassName("TestPaneDetail");
        // Order matters: each group comes before its own rows, so the state row falls under
        // LEARNERD and the other three under YOU.
        return {daemon, state, you, name, greet, more};
    }

private:
    TestPaneController() = default;
    void greet()
    {
        // Stays empty when the row has no index path, or when the table gives no cell or one of
        // another type; the alert then greets a stranger, just as it does for an empty field.
        // Typing "Ada" gives "Hello, Ada!".
        std::string typed;
        if (const auto indexPath = indexPathForSpecifier(*specifierForID("name")))
            if (const auto cell = std::dynamic_pointer_cast<TestNameCell>(tableView()->cellForRowAtIndexPath(*indexPath))) typed = cell->field->text();
        auto alert = AlertController::make("Hello", "Hello, " + (typed.empty() ? std::string("stranger") : typed) + "!");
        alert->addAction({"OK", AlertController::ActionStyle::Default, {}});
        presentViewController(alert, true);
    }

    std::shared_ptr<OVKStudentDaemonProxy> mProxy;
    // Empty until the first fetch ends, which the row shows as "connecting"; it may hold several
    // lines.
    std::string mDaemonState;
};

// Initialised when the library is loaded, so the names can be looked up without any call into this
// code. The && chain stops at the first registration that returns false, leaving the later classes
// unregistered.
const bool registered = ClassRegistry::shared().registerClass("TestPaneController", [] { return TestPaneController::make(); }) &&
                        ClassRegistry::shared().registerClass("TestPaneDetail", [] { return std::shared_ptr<TestPaneDetail>(new TestPaneDetail()); }) &&
                        ClassRegistry::shared().registerClass("TestPaneNameCell", [] { return std::make_shared<TestNameCell>(); });

}  // namespace

// C linkage keeps the symbol name unmangled and default visibility keeps it exported, so it can be
// found by name in the loaded library. The string returned must match a registered class.
extern "C" __attribute__((visibility("default"))) const char* SettingsPanePrincipalClassName() { return "TestPaneController"; }
