/*
 * Shows and edits the student's name, taken either from a contact card or from two text fields.
 * With card information, section 0 offers the choice of source, and the name fields follow as a
 * second section only while the card is not in use. Without it, the name fields are the only
 * section. Choosing a source or typing changes the state held here first and then passes the
 * matching dictionary to the delegate. The typed names are kept while the card is chosen, so
 * switching back restores them.
 */
#include "settings/LRNStudentInformationViewController.h"

#include "platform/foundation/PersonNameFormatter.h"
#include "platform/orvellakit/product/OVKConstants.h"
#include "platform/orvellakit/product/OVKStrings.h"
#include "platform/orvellakit/product/OVKUser.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/TextField.h"
#include "settings/LRNPropertyValueCell.h"
#include "settings/LRNStudentInformationViewControllerDelegate.h"

namespace {

// A missing key and a value that is no string both give an empty string, so the result can go
// straight into a label or field.
std::string text(const Value::Dictionary& information, std::string_view key)
{
    const auto found = information.find(key);
    return found != information.end() && found->second.isString() ? *found->second.string() : std::string();
}

// Tells a stored empty string from a missing key, which text() cannot; the first-name field
// depends on the difference.
bool has(const Value::Dictionary& information, std::string_view key)
{
    const auto found = information.find(key);
    return found != information.end() && found->second.isString();
}

}  // namespace

std::shared_ptr<LRNStudentInformationViewController> LRNStudentInformationViewController::make()
{
    return std::shared_ptr<LRNStudentInformationViewController>(new LRNStudentInformationViewController());
}

void LRNStudentInformationViewController::viewDidLoad()
{
    TableViewController::viewDidLoad();
    const auto table = tableView();
    table->setScrollEnabled(false);
    // The name cell is made from its registered class name. The source cell needs a factory
    // because it must be created in the subtitle style.
    table->registerCellClass(std::string(kNameCellIdentifier), std::string(LRNPropertyValueCell::kClassName));
    table->registerCellFactory(std::string(kSourceCellIdentifier),
                               [] { return TableViewCell::make(TableViewCell::Style::Subtitle, std::string(kSourceCellIdentifier)); });
    navigationItem().title = OVKLocalizedString("My Information");
}

int LRNStudentInformationViewController::numberOfSectionsInTableView(TableView&)
{
    if (usesMeCard()) return 1;
    return hasMeCardInformation() ? 2 : 1;
}

// Both kinds of section have two rows: card and "Other", or first and last name.
int LRNStudentInformationViewController::numberOfRowsInSection(TableView&, int) { return 2; }

std::shared_ptr<TableViewCell> LRNStudentInformationViewController::cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    if (indexPath.section == 0 && hasMeCardInformation()) {
        auto cell = tableView.dequeueReusableCell(std::string(kSourceCellIdentifier));
        const bool card = indexPath.row == 0;
        cell->textLabel()->setText(card ? text(*mMeCardInformation, kOVKAdHocConfigurationStudentDisplayNameKey) : OVKLocalizedString("Other"));
        cell->detailTextLabel()->setText(card ? OVKLocalizedString("From My Card") : std::string());
        // The comparison marks exactly one row: with the card in use row 0 matches (true == true)
        // and row 1 does not (false == true); otherwise it is the reverse.
        cell->setAccessoryType(card == usesMeCard() ? TableViewCell::Accessory::Checkmark : TableViewCell::Accessory::None);
        return cell;
    }
    const auto cell = std::dynamic_pointer_cast<LRNPropertyValueCell>(tableView.dequeueReusableCell(std::string(kNameCellIdentifier)));
    if (!cell) return nullptr;
    const auto& field = cell->valueField();
    // A reused cell may still carry this controller as target. Removing it first keeps one
    // keystroke from being handled more than once.
    field->removeTarget(this);
    field->addTarget(
        sharedAs<Object>(), [](Object& target, Control&) { static_cast<LRNStudentInformationViewController&>(target).valueFieldDidChange(); },
        Control::kEventEditingChanged);
    field->setAutocapitalization(KeyInput::Autocapitalization::Words);
    field->setAutocorrection(KeyInput::Autocorrection::No);
    const bool first = indexPath.row == 0;
    const std::string title = OVKLocalizedString(first ? "First Name" : "Last Name");
    cell->nameLabel()->setText(title);
    field->setPlaceholder(title);
    // The display name stands in only while no given name has been stored. Once the student
    // empties the field, the stored given name is "", so the field stays empty and the display
    // name does not come back.
    if (first)
        field->setText(has(mCustomInformation, kOVKAdHocConfigurationStudentGivenNameKey) ? text(mCustomInformation, kOVKAdHocConfigurationStudentGivenNameKey)
                                                                                           : text(mCustomInformation, kOVKAdHocConfigurationStudentDisplayNameKey));
    else
        field->setText(text(mCustomInformation, kOVKAdHocConfigurationStudentFamilyNameKey));
    return cell;
}

std::optional<IndexPath> LRNStudentInformationViewController::willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath)
{
    // Each path returns nothing, so no row is ever left selected; the tap is handled here instead.
    // Tapping the source already in use changes nothing.
    if (indexPath.section != 0 || !hasMeCardInformation()) return std::nullopt;
    const bool card = indexPath.row == 0;
    if (card == usesMeCard()) return std::nullopt;
    // Keeps the controller alive to the end of the method, even if the delegate's reaction drops
    // the last other reference to it.
    const auto keep = sharedAs<LRNStudentInformationViewController>();
    tableView.beginUpdates();
    // The flag has to change between beginUpdates() and endUpdates(), because the table compares
    // its section count with the edits made: choosing the card goes from 2 sections to 1, matching
    // the one deleted.
    mUsesMeCard = card;
    tellDelegate(card ? *mMeCardInformation : mCustomInformation);
    if (card)
        tableView.deleteSections({1}, TableView::RowAnimation::Fade);
    else
        tableView.insertSections({1}, TableView::RowAnimation::Fade);
    tableView.endUpdates();
    // Section 0 is not touched by the insert or delete, so it is reloaded to move the checkmark.
    tableView.reloadSections({0}, TableView::RowAnimation::None);
    return std::nullopt;
}

void LRNStudentInformationViewController::valueFieldDidChange()
{
    const auto table = tableView();
    const auto fieldText = [&](int row) {
        const auto cell = std::dynamic_pointer_cast<LRNPropertyValueCell>(table->cellForRowAtIndexPath({nameSection(), row}));
        return cell ? OVKUser::trimmedName(cell->valueField()->text()).value_or("") : std::string();
    };
    // Both rows are read whichever field changed, since the dictionary is built anew and replaces
    // the old one whole.
    const std::string given = fieldText(0);
    const std::string family = fieldText(1);
    Value::Dictionary information;
    // The display name is left out when the formatter returns none, while given and family name
    // are stored even when empty.
    if (const auto display = PersonNameFormatter::longStyleName(given, family))
        information[std::string(kOVKAdHocConfigurationStudentDisplayNameKey)] = Value(*display);
    information[std::string(kOVKAdHocConfigurationStudentGivenNameKey)] = Value(given);
    information[std::string(kOVKAdHocConfigurationStudentFamilyNameKey)] = Value(family);
    // An edit that trimmedName() removes again leads to an equal dictionary, and the delegate is
    // not told.
    if (information == mCustomInformation) return;
    // Stored before the delegate is called, so that a table reload it triggers already shows the
    // new names.
    mCustomInformation = std::move(information);
    tellDelegate(mCustomInformation);
}

void LRNStudentInformationViewController::tellDelegate(const Value::Dictionary& information)
{
    if (const auto owner = delegate()) owner->studentInformationDidChange(*this, information);
}
