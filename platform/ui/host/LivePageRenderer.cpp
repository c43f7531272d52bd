#include "platform/ui/host/LivePageRenderer.h"

namespace {

constexpr std::string_view kStyle = R"(<style>
body{font-family:sans-serif;background:#efeff4;margin:0;padding:16px;max-width:720px}
.layer{background:#fff;border-radius:10px;margin-bottom:16px;padding:8px 0}
.layer.covered{opacity:.45}
.bar{display:flex;gap:8px;align-items:center;padding:4px 12px;border-bottom:1px solid #ddd}
.bar h1{flex:1;font-size:17px;text-align:center;margin:6px 0}
.header{color:#6d6d72;font-size:13px;padding:14px 16px 4px;text-transform:none}
.footer{color:#6d6d72;font-size:13px;padding:4px 16px 12px;white-space:pre-wrap}
form{margin:0}
.row{box-sizing:border-box;display:flex;align-items:center;gap:8px;width:100%;padding:10px 16px;border:0;border-top:1px solid #eee;background:#fff;text-align:left;font-size:16px}
button.row:hover{background:#f4f4f8}
.value{color:#8e8e93;margin-left:auto}
.tag{color:#8e8e93;font-size:13px}
.mark{color:#007aff;font-weight:bold}
.notice{background:#ffd;padding:8px 12px;border-radius:6px;margin-bottom:12px}
.alert{border:2px solid #007aff}
input[type=text]{font-size:16px;padding:4px}
</style>)";

std::string hidden(std::string_view name, std::string_view value)
{
    return "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + LivePageRenderer::escaped(value) + "\">";
}

std::string actionForm(std::string_view kind, const std::string& fields, const std::string& button)
{
    return "<form method=\"post\" action=\"/action\">" + hidden("kind", kind) + fields + button + "</form>";
}

std::string rowHtml(const ScreenModel::Row& row, bool usable)
{
    const std::string where = hidden("section", std::to_string(row.section)) + hidden("row", std::to_string(row.row));
    std::string label = "<span class=\"title\">" + LivePageRenderer::escaped(row.title) + "</span>";
    if (row.marked) label = "<span class=\"mark\">&#10003;</span> " + label;
    if (row.spinner) label += " <span class=\"tag\">(waiting)</span>";
    if (!row.value.empty()) label += "<span class=\"value\">" + LivePageRenderer::escaped(row.value) + "</span>";
    if (row.accessory == "disclosure") label += "<span class=\"value\">&rsaquo;</span>";
    if (row.accessory == "info" || row.accessory == "detail") label += "<span class=\"value\">&#9432;</span>";
    const bool tappable = usable && row.enabled;
    std::string out = actionForm("tap", where,
                                 std::string("<button class=\"row\" type=\"submit\"") + (tappable ? "" : " disabled") + ">" + label + "</button>");
    for (std::size_t index = 0; index < row.inputs.size(); ++index) {
        const auto& input = row.inputs[index];
        std::string fields = where + hidden("index", std::to_string(index));
        fields += "<label class=\"row\">" + LivePageRenderer::escaped(input.label) + " <input type=\"text\" name=\"text\" value=\"" +
                  LivePageRenderer::escaped(input.secure ? "" : input.text) + "\"" + (input.numeric ? " inputmode=\"numeric\"" : "") +
                  (input.focused ? " autofocus" : "") + " placeholder=\"" + LivePageRenderer::escaped(input.secure ? input.text : input.label) +
                  "\"" + (usable ? "" : " disabled") + " maxlength=\"256\"> <button type=\"submit\"" + (usable ? "" : " disabled") +
                  ">Enter</button></label>";
        out += actionForm("type", fields, "");
    }
    return out;
}

std::string barButton(std::string_view kind, const std::optional<ScreenModel::BarButton>& button, bool usable)
{
    if (!button) return "<span></span>";
    const bool enabled = usable && button->enabled;
    return actionForm(kind, "",
                      std::string("<button type=\"submit\"") + (enabled ? "" : " disabled") + ">" + LivePageRenderer::escaped(button->title) +
                          "</button>");
}

}  // namespace

std::string LivePageRenderer::escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string LivePageRenderer::html(const ScreenModel& model, std::string_view notice)
{
    std::string out = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Settings</title>";
    out += kStyle;
    out += "</head><body>";
    if (!notice.empty()) out += "<div class=\"notice\">" + escaped(notice) + "</div>";
    for (std::size_t index = 0; index < model.layers.size(); ++index) {
        const auto& layer = model.layers[index];
        const bool usable = index + 1 == model.layers.size();
        const bool alert = layer.kind == ScreenModel::Layer::Kind::Alert;
        out += std::string("<div class=\"layer") + (usable ? "" : " covered") + (alert ? " alert" : "") + "\">";
        out += "<div class=\"bar\">";
        if (layer.canGoBack)
            out += actionForm("back", "", std::string("<button type=\"submit\"") + (usable ? "" : " disabled") + ">&lsaquo; Back</button>");
        out += barButton("left", layer.left, usable);
        out += "<h1>" + escaped(layer.title) + "</h1>";
        out += barButton("right", layer.right, usable);
        out += "</div>";
        if (layer.message) out += "<p class=\"footer\">" + escaped(*layer.message) + "</p>";
        for (std::size_t action = 0; action < layer.actions.size(); ++action)
            out += actionForm("alert", hidden("index", std::to_string(action)),
                              std::string("<button class=\"row\" type=\"submit\"") + (usable ? "" : " disabled") + ">" +
                                  escaped(layer.actions[action]) + "</button>");
        for (const auto& section : layer.sections) {
            if (section.header)
                out += "<div class=\"header\">" + escaped(*section.header) + (section.headerSpinner ? " <span class=\"tag\">(searching)</span>" : "") +
                       "</div>";
            for (const auto& row : section.rows) out += rowHtml(row, usable);
            if (section.footer) out += "<div class=\"footer\">" + escaped(*section.footer) + "</div>";
        }
        out += "</div>";
    }
    out += "</body></html>";
    return out;
}
