#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/ui/TableViewController.h"

class LRNStudentInformationViewControllerDelegate;
class TextField;

// The "My Information" name editor: the student takes the name from the owner's contact card
// ("From My Card") or types a first and last name ("Other"), and the delegate is told each chosen
// name as a student-information dictionary (display, given and family name). Without card
// information there is no choice to make: only the name fields show. A host makes it, fills its
// properties and sets its delegate.
class LRNStudentInformationViewController final : public TableViewController {
public:
    static constexpr std::string_view kClassName = "LRNStudentInformationViewController";
    static constexpr std::string_view kSourceCellIdentifier = "SourceCell";
    static constexpr std::string_view kNameCellIdentifier = "NameCell";

    static std::shared_ptr<LRNStudentInformationViewController> make();
    std::string_view className() const override { return kClassName; }

    std::shared_ptr<LRNStudentInformationViewControllerDelegate> delegate() const { return mDelegate.lock(); }
    void setDelegate(const std::shared_ptr<LRNStudentInformationViewControllerDelegate>& delegate) { mDelegate = delegate; }
    const Value::Dictionary& customInformation() const { return mCustomInformation; }
    void setCustomInformation(Value::Dictionary information) { mCustomInformation = std::move(information); }
    const std::optional<Value::Dictionary>& meCardInformation() const { return mMeCardInformation; }
    void setMeCardInformation(std::optional<Value::Dictionary> information) { mMeCardInformation = std::move(information); }
    // The card's name is chosen; never while there is no card information to choose.
    bool usesMeCard() const { return mUsesMeCard && hasMeCardInformation(); }
    void setUsesMeCard(bool uses) { mUsesMeCard = uses; }

    int numberOfSectionsInTableView(TableView& tableView) override;
    int numberOfRowsInSection(TableView& tableView, int section) override;
    std::shared_ptr<TableViewCell> cellForRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    std::optional<IndexPath> willSelectRowAtIndexPath(TableView& tableView, const IndexPath& indexPath) override;
    void valueFieldDidChange();

protected:
    void viewDidLoad() override;

private:
    LRNStudentInformationViewController() : TableViewController(TableView::Style::Grouped) {}
    bool hasMeCardInformation() const { return mMeCardInformation && !mMeCardInformation->empty(); }
    int nameSection() const { return hasMeCardInformation() ? 1 : 0; }
    void tellDelegate(const Value::Dictionary& information);

    std::weak_ptr<LRNStudentInformationViewControllerDelegate> mDelegate;
    Value::Dictionary mCustomInformation;
    std::optional<Value::Dictionary> mMeCardInformation;
    bool mUsesMeCard = false;
};
