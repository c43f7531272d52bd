#include "platform/ui/ScreenSnapshot.h"

#include <functional>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/KeyInput.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Window.h"

namespace {

bool hasRunningSpinner(const View& view)
{
    for (const auto& subview : view.subviews()) {
        if (subview->isHidden()) continue;
        if (const auto* spinner = dynamic_cast<const ActivityIndicatorView*>(subview.get()); spinner && spinner->isAnimating())
            return true;
        if (hasRunningSpinner(*subview)) return true;
    }
    return false;
}

std::string accessoryName(const TableViewCell& cell)
{
    if (const auto& view = cell.accessoryView(); view && !view->isHidden()) {
        if (const auto* button = dynamic_cast<const Button*>(view.get())) {
            switch (button->buttonType()) {
            case Button::Type::InfoLight: return "info";
            case Button::Type::DetailDisclosure: return "detail";
            case Button::Type::System: return "button";
            }
        }
        return "view";
    }
    switch (cell.accessoryType()) {
    case TableViewCell::Accessory::DisclosureIndicator: return "disclosure";
    case TableViewCell::Accessory::DetailButton: return "detail";
    case TableViewCell::Accessory::Checkmark:
    case TableViewCell::Accessory::None: break;
    }
    return {};
}

std::optional<ScreenModel::BarButton> barButton(const std::shared_ptr<BarButtonItem>& item)
{
    if (!item) return std::nullopt;
    return ScreenModel::BarButton{item->title(), item->isEnabled()};
}

ScreenModel::Layer readScreen(const std::shared_ptr<ViewController>& shown, ScreenModel::Layer::Kind kind)
{
    ScreenModel::Layer layer;
    layer.kind = kind;
    std::shared_ptr<ViewController> controller = shown;
    if (const auto navigation = std::dynamic_pointer_cast<NavigationController>(shown)) {
        controller = navigation->topViewController();
        layer.canGoBack = navigation->viewControllers().size() > 1;
    }
    if (!controller) return layer;
    if (const auto alert = std::dynamic_pointer_cast<AlertController>(controller)) {
        layer.kind = ScreenModel::Layer::Kind::Alert;
        layer.title = alert->title().value_or("");
        layer.message = alert->message();
        for (const auto& action : alert->actions()) layer.actions.push_back(action.title);
        return layer;
    }
    const auto& item = controller->navigationItem();
    layer.title = item.title.value_or(controller->title().value_or(""));
    layer.left = barButton(item.leftBarButtonItem);
    layer.right = barButton(item.rightBarButtonItem);
    const auto table = ScreenSnapshot::firstTable(controller->view());
    if (!table) return layer;
    for (int section = 0; section < table->numberOfSections(); ++section) {
        ScreenModel::Section read;
        read.header = table->headerTitle(section);
        if (const auto header = table->headerView(section)) {
            if (!read.header && !header->accessibilityLabel().empty()) read.header = header->accessibilityLabel();
            read.headerSpinner = hasRunningSpinner(*header);
        }
        read.footer = table->footerTitle(section);
        for (int row = 0; row < table->numberOfRowsInSection(section); ++row) {
            const auto cell = table->cellForRowAtIndexPath({section, row});
            ScreenModel::Row line;
            line.section = section;
            line.row = row;
            line.title = cell->accessibilityLabel();
            line.value = cell->accessibilityValue();
            line.accessory = accessoryName(*cell);
            line.marked = cell->accessoryType() == TableViewCell::Accessory::Checkmark;
            line.enabled = cell->isUserInteractionEnabled();
            line.spinner = hasRunningSpinner(*cell);
            for (const auto& entry : ScreenSnapshot::textEntries(cell)) {
                const auto* input = dynamic_cast<const KeyInput*>(entry.get());
                line.inputs.push_back({entry->accessibilityLabel(), entry->accessibilityValue(), input->isSecureTextEntry(),
                                       input->keyboardType() == KeyInput::KeyboardType::NumberPad, entry->isFirstResponder()});
            }
            read.rows.push_back(std::move(line));
        }
        layer.sections.push_back(std::move(read));
    }
    return layer;
}

}  // namespace

std::shared_ptr<TableView> ScreenSnapshot::firstTable(const std::shared_ptr<View>& view)
{
    if (!view || view->isHidden()) return nullptr;
    if (auto table = std::dynamic_pointer_cast<TableView>(view)) return table;
    for (const auto& subview : view->subviews())
        if (auto table = firstTable(subview)) return table;
    return nullptr;
}

std::vector<std::shared_ptr<View>> ScreenSnapshot::textEntries(const std::shared_ptr<View>& view)
{
    std::vector<std::shared_ptr<View>> entries;
    for (const auto& subview : view->subviews()) {
        if (subview->isHidden()) continue;
        if (dynamic_cast<KeyInput*>(subview.get())) {
            entries.push_back(subview);
            continue;
        }
        const auto inner = textEntries(subview);
        entries.insert(entries.end(), inner.begin(), inner.end());
    }
    return entries;
}

ScreenModel ScreenSnapshot::capture(Window& window)
{
    window.layoutTree();
    ScreenModel model;
    auto controller = window.rootViewController();
    auto kind = ScreenModel::Layer::Kind::Screen;
    while (controller) {
        model.layers.push_back(readScreen(controller, kind));
        controller = controller->presentedViewController();
        kind = ScreenModel::Layer::Kind::Sheet;
    }
    return model;
}

std::string ScreenSnapshot::quoted(const std::string& text) { return Value(text).description(); }

std::string ScreenSnapshot::text(const ScreenModel& model)
{
    static constexpr const char* kinds[] = {"screen", "sheet", "alert"};
    std::string out;
    for (const auto& layer : model.layers) {
        out += std::string(kinds[int(layer.kind)]) + " " + quoted(layer.title);
        if (layer.canGoBack) out += " back";
        if (layer.left) out += " left " + quoted(layer.left->title) + (layer.left->enabled ? "" : " disabled");
        if (layer.right) out += " right " + quoted(layer.right->title) + (layer.right->enabled ? "" : " disabled");
        if (layer.message) out += " message " + quoted(*layer.message);
        out += "\n";
        for (const auto& action : layer.actions) out += "  action " + quoted(action) + "\n";
        for (const auto& section : layer.sections) {
            if (section.header) out += "  header " + quoted(*section.header) + (section.headerSpinner ? " spinner" : "") + "\n";
            for (const auto& row : section.rows) {
                out += "  row " + quoted(row.title);
                if (!row.value.empty()) out += " value " + quoted(row.value);
                if (!row.accessory.empty()) out += " accessory " + row.accessory;
                if (row.marked) out += " mark";
                if (!row.enabled) out += " disabled";
                if (row.spinner) out += " spinner";
                for (const auto& input : row.inputs)
                    out += " input " + quoted(input.label) + " " + quoted(input.text) + (input.focused ? " focus" : "");
                out += "\n";
            }
            if (section.footer) out += "  footer " + quoted(*section.footer) + "\n";
        }
    }
    return out;
}
