#include "vorselplimm_autoclicker/ui/theme_sheet.h"

#include <stdexcept>

namespace vorselplimm {
namespace {

// Both themes have the same rules in the same order: where rules of equal specificity meet, the
// later wins, so a checked direction button keeps its colours under the mouse.
constexpr std::string_view SHEET_TEMPLATE =
    "QMainWindow, QWidget {\n"
    "    background: transparent; color: @text@; font-family: \"Segoe UI\", \"Inter\", sans-serif;\n"
    "}\n"
    "QFrame#TitleBar {\n"
    "    background: @title_bar@; border-bottom: 1px solid @title_line@;\n"
    "}\n"
    "QFrame#OuterShell {\n"
    "    background: @shell@; border: 1px solid @border@; border-radius: 16px;\n"
    "}\n"
    "QFrame#Panel {\n"
    "    background: @panel@; border: 1px solid @border@; border-radius: 10px;\n"
    "}\n"
    "QPushButton {\n"
    "    background: @button@; color: @text@; border: none; padding: 8px 12px; border-radius: 8px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: @button_hover@;\n"
    "}\n"
    "QPushButton:checked {\n"
    "    background: @accent@; color: @accent_text@; border: 1px solid @accent_border@;\n"
    "}\n"
    "QLineEdit, QTextEdit, QComboBox {\n"
    "    background: @field@; color: @text@; border: 1px solid @field_border@; border-radius: 7px; padding: "
    "6px;\n"
    "}\n"
    "QTabWidget::pane {\n"
    "    border: 1px solid @border@; border-radius: 10px; background: @panel@; top: -1px;\n"
    "}\n"
    "QTabBar::tab {\n"
    "    background: @tab@; color: @tab_text@; padding: 8px 14px; border-top-left-radius: 6px; "
    "border-top-right-radius: 6px; margin-right: 4px;\n"
    "}\n"
    "QTabBar::tab:selected {\n"
    "    background: @accent@; color: @accent_text@;\n"
    "}\n"
    // Windows of their own (message boxes, the tray menu, the theme list's popup) have nothing
    // behind them: the transparent background of the first rule would draw them on black. They
    // take the panel's background, after the first rule so that they win over it.
    "QDialog, QMenu, QComboBox QFrame {\n"
    "    background: @panel@; color: @text@;\n"
    "}\n"
    "QMenu {\n"
    "    border: 1px solid @border@; padding: 4px;\n"
    "}\n"
    "QMenu::item {\n"
    "    background: transparent; padding: 6px 20px; border-radius: 6px;\n"
    "}\n"
    "QMenu::item:selected, QComboBox QAbstractItemView::item:selected {\n"
    "    background: @button@; color: @text@;\n"
    "}\n"
    "QComboBox QAbstractItemView {\n"
    "    background: @panel@; color: @text@; border: 1px solid @field_border@; outline: none;\n"
    "}\n"
    // The shape of the parts that the platform's style would draw half under the themed rules (the
    // theme list's drop-down button over the field's edge, the scroll bar's arrows and grey
    // groove), the same in both themes; their colours follow.
    "QComboBox::drop-down {\n"
    "    subcontrol-origin: padding; subcontrol-position: center right; width: 20px; border: none; "
    "background: transparent;\n"
    "}\n"
    "QScrollBar:vertical, QScrollBar:horizontal {\n"
    "    background: transparent; border: none; margin: 2px; width: 12px; height: 12px;\n"
    "}\n"
    "QScrollBar::add-line, QScrollBar::sub-line {\n"
    "    width: 0px; height: 0px; border: none; background: none;\n"
    "}\n"
    "QScrollBar::add-page, QScrollBar::sub-page {\n"
    "    background: none;\n"
    "}\n"
    // Drawn here, in the theme's colours: the theme list's arrow, a check box with its box, the
    // scroll bar's handle and the size grip.
    "QComboBox::down-arrow {\n"
    "    image: url(:/theme/@arrow_image@); width: 10px; height: 6px;\n"
    "}\n"
    "QCheckBox::indicator {\n"
    "    width: 14px; height: 14px; background: @field@; border: 1px solid @handle@; border-radius: 4px;\n"
    "}\n"
    "QCheckBox::indicator:checked {\n"
    "    background: @accent@; border: 1px solid @accent_border@; image: url(:/theme/@check_image@);\n"
    "}\n"
    "QScrollBar::handle {\n"
    "    background: @handle@; border-radius: 4px; min-height: 28px; min-width: 28px;\n"
    "}\n"
    "QScrollBar::handle:hover {\n"
    "    background: @handle_hover@;\n"
    "}\n"
    "QSizeGrip {\n"
    "    width: 14px; height: 14px; border-right: 2px solid @handle@; border-bottom: 2px solid @handle@; "
    "border-bottom-right-radius: 5px;\n"
    "}\n"
    // The Controls page's messages, and the fields that failed the latest reading of the form.
    "QLabel#formError, QLabel#hotkeyError {\n"
    "    color: @error@;\n"
    "}\n"
    "QLineEdit[invalid=\"true\"] {\n"
    "    border: 2px solid @error@; padding: 5px;\n"
    "}\n"
    "QToolTip {\n"
    "    background: @panel@; color: @text@; border: 1px solid @border@; padding: 4px;\n"
    "}\n"
    // The engine's state, drawn by the Start / Stop button and the status row: the window's
    // engineOn property and the row's own properties, each set where the window shows a change.
    // The same colours in both themes.
    "QMainWindow[engineOn=\"false\"] QPushButton#toggleButton {\n"
    "    background: #2B6E3E; color: #F3FFF4;\n"
    "}\n"
    "QMainWindow[engineOn=\"true\"] QPushButton#toggleButton {\n"
    "    background: #7A2B2B; color: #F3FFF4;\n"
    "}\n"
    "QLabel#statusDot {\n"
    "    font-size: 16px; color: #F8D26A;\n"
    "}\n"
    "QLabel#statusDot[on=\"true\"] {\n"
    "    color: #89F28B;\n"
    "}\n"
    "QLabel#statusMode {\n"
    "    background: #1D2333; padding: 2px 8px; border-radius: 4px;\n"
    "}\n"
    "QLabel#statusMode[mode=\"idle\"] {\n"
    "    color: #B4BCD8;\n"
    "}\n"
    "QLabel#statusMode[mode=\"active\"] {\n"
    "    background: #23402A; color: #A7FFAD;\n"
    "}\n"
    "QLabel#statusMode[mode=\"heldBack\"] {\n"
    "    background: #40361D; color: #F8D26A;\n"
    "}\n"
    // The maker's label in the title bar and the note beside the status while the window in front
    // is out of reach: the same look in both themes.
    "QLabel#devLabel {\n"
    "    color: #9EF59E; background: #16201D; padding: 2px 8px; border-radius: 4px;\n"
    "}\n"
    "QLabel#statusNote {\n"
    "    color: #F8D26A; padding-left: 8px;\n"
    "}\n";

}  // namespace

std::string theme_sheet(const ThemePalette& palette) {
    std::string out;
    std::string_view rest = SHEET_TEMPLATE;
    for (std::size_t at = rest.find('@'); at != std::string_view::npos; at = rest.find('@')) {
        const std::size_t end = rest.find('@', at + 1);
        if (end == std::string_view::npos) throw std::logic_error("an unclosed name in the sheet's template");
        const std::string_view name = rest.substr(at + 1, end - at - 1);
        const auto* entry = palette.begin();
        while (entry != palette.end() && entry->first != name) ++entry;
        if (entry == palette.end()) throw std::logic_error("the palette has no " + std::string(name));
        out.append(rest.substr(0, at)).append(entry->second);
        rest.remove_prefix(end + 1);
    }
    return out.append(rest);
}

const std::string& dark_theme_sheet() {
    // Made on first use, so that App's constants can be made from it before main() runs.
    static const std::string sheet = theme_sheet({
        {"text", "#EAF0FF"},
        {"title_bar", "#0B0D12"},
        {"title_line", "#273046"},
        {"shell", "#101116"},
        {"border", "#2C3348"},
        {"panel", "#171A24"},
        {"button", "#2A334A"},
        {"button_hover", "#3A4768"},
        {"accent", "#2B6E3E"},
        {"accent_text", "#F3FFF4"},
        {"accent_border", "#74D98E"},
        {"field", "#1F2433"},
        {"field_border", "#313C56"},
        {"tab", "#1D2333"},
        {"tab_text", "#AEB8D9"},
        {"handle", "#6B7A9E"},
        {"handle_hover", "#8794B8"},
        {"error", "#FF9CA1"},
        {"arrow_image", "arrow-down-dark.png"},
        {"check_image", "check-dark.png"},
    });
    return sheet;
}

const std::string& light_theme_sheet() {
    static const std::string sheet = theme_sheet({
        {"text", "#1A2236"},
        {"title_bar", "#E8EDF6"},
        {"title_line", "#C7D2E8"},
        {"shell", "#F0F3F8"},
        {"border", "#CED7EA"},
        {"panel", "#FFFFFF"},
        {"button", "#D6E0F2"},
        {"button_hover", "#C3D0E8"},
        {"accent", "#4B86D8"},
        {"accent_text", "#FFFFFF"},
        {"accent_border", "#2E68B8"},
        {"field", "#EEF3FC"},
        {"field_border", "#CED7EA"},
        {"tab", "#E5ECF8"},
        {"tab_text", "#3C4A68"},
        {"handle", "#6E7A92"},
        {"handle_hover", "#56627A"},
        // A red that reads on the white panel (5.6:1); the dark theme's pink would be 2.0:1 here.
        {"error", "#C62828"},
        {"arrow_image", "arrow-down-light.png"},
        {"check_image", "check-light.png"},
    });
    return sheet;
}

}  // namespace vorselplimm
