// The Settings tab, the two themes and the animations on the real window.
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QSystemTrayIcon>

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using Settings = AppHarness;

bool no_page_has_an_effect(const App& app) {
    for (QWidget* page : {widget_named<QWidget>(app, "controlsTab"), widget_named<QWidget>(app, "logsTab"),
                          widget_named<QWidget>(app, "settingsTab")}) {
        if (page->graphicsEffect() != nullptr) return false;
    }
    return true;
}

double page_opacity(QWidget* page) {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

struct Rule {
    std::string selector;
    std::string body;
};

std::vector<Rule> rules_of(const char* sheet) {
    std::vector<Rule> rules;
    const QRegularExpression rule(R"(([^{}]+)\{([^{}]*)\})");
    for (auto it = rule.globalMatch(QString::fromUtf8(sheet)); it.hasNext();) {
        const auto m = it.next();
        rules.push_back({m.captured(1).trimmed().toStdString(), m.captured(2).simplified().toStdString()});
    }
    return rules;
}

TEST_F(Settings, BothSheetsHaveTheSameSelectorsInTheSameOrderAndOneFontList) {
    const auto dark = rules_of(App::DARK_STYLE);
    const auto light = rules_of(App::LIGHT_STYLE);
    // The window's eleven rules, then those of the windows of their own (boxes, menus, popups).
    const std::vector<std::string> selectors = {
        "QMainWindow, QWidget",
        "QFrame#TitleBar",
        "QFrame#OuterShell",
        "QFrame#Panel",
        "QPushButton",
        "QPushButton:hover",
        "QPushButton:checked",
        "QLineEdit, QTextEdit, QComboBox",
        "QTabWidget::pane",
        "QTabBar::tab",
        "QTabBar::tab:selected",
        "QDialog, QMenu, QComboBox QFrame",
        "QMenu",
        "QMenu::item",
        "QMenu::item:selected, QComboBox QAbstractItemView::item:selected",
        "QComboBox QAbstractItemView",
        // What the platform's style would draw half under the rules above: the shapes, the same
        // in both themes, then the colours.
        "QComboBox::drop-down",
        "QScrollBar:vertical, QScrollBar:horizontal",
        "QScrollBar::add-line, QScrollBar::sub-line",
        "QScrollBar::add-page, QScrollBar::sub-page",
        "QComboBox::down-arrow",
        "QCheckBox::indicator",
        "QCheckBox::indicator:checked",
        "QScrollBar::handle",
        "QScrollBar::handle:hover",
        "QSizeGrip",
        // The Controls tab's messages and marked fields, and the tool tips.
        "QLabel#formError, QLabel#hotkeyError",
        "QLineEdit[invalid=\"true\"]",
        "QToolTip",
        // The engine's state, by the window's engineOn property and the status row's own.
        "QMainWindow[engineOn=\"false\"] QPushButton#toggleButton",
        "QMainWindow[engineOn=\"true\"] QPushButton#toggleButton",
        "QLabel#statusDot",
        "QLabel#statusDot[on=\"true\"]",
        "QLabel#statusMode",
        "QLabel#statusMode[mode=\"idle\"]",
        "QLabel#statusMode[mode=\"active\"]",
        "QLabel#statusMode[mode=\"heldBack\"]",
        // The maker's label and the out-of-reach note.
        "QLabel#devLabel",
        "QLabel#statusNote",
    };
    const std::size_t themed_rules = 29;
    const std::string font_list = "font-family: \"Segoe UI\", \"Inter\", sans-serif;";
    for (const auto* sheet : {&dark, &light}) {
        ASSERT_EQ(sheet->size(), selectors.size());
        for (std::size_t i = 0; i < selectors.size(); ++i) {
            EXPECT_EQ((*sheet)[i].selector, selectors[i]);
            const std::string& body = (*sheet)[i].body;
            EXPECT_EQ(body.back(), ';') << body;
            if (i == 0) {
                EXPECT_EQ(body.substr(body.size() - font_list.size()), font_list);
            } else if (i < themed_rules) {
                EXPECT_EQ(body.find("font"), std::string::npos) << body;
            } else {
                // The dot's glyph size is its only font property.
                EXPECT_EQ(body.find("font-family"), std::string::npos) << body;
            }
        }
    }
    // The engine's colours, the maker's label and the note are the same in both themes.
    for (std::size_t i = themed_rules; i < selectors.size(); ++i) EXPECT_EQ(dark[i].body, light[i].body);
    EXPECT_EQ(dark[0].body, "background: transparent; color: #EAF0FF; " + font_list);
    EXPECT_EQ(light[0].body, "background: transparent; color: #1A2236; " + font_list);
    // Boxes and menus: the panel's background and the theme's text colour.
    EXPECT_EQ(dark[11].body, "background: #171A24; color: #EAF0FF;");
    EXPECT_EQ(light[11].body, "background: #FFFFFF; color: #1A2236;");
    // The messages: the dark theme's pink, and in the light theme a red that reads on white.
    EXPECT_EQ(dark[26].body, "color: #FF9CA1;");
    EXPECT_EQ(light[26].body, "color: #C62828;");
    EXPECT_EQ(dark[27].body, "border: 2px solid #FF9CA1; padding: 5px;");
    EXPECT_EQ(light[27].body, "border: 2px solid #C62828; padding: 5px;");
}

// The images the sheets name are inside the program, at both sizes.
TEST_F(Settings, EveryImageTheSheetsNameLoads) {
    int named = 0;
    for (const char* sheet : {App::DARK_STYLE, App::LIGHT_STYLE}) {
        const QRegularExpression url(R"(url\((:/[^)]+)\.png\))");
        for (auto it = url.globalMatch(QString::fromUtf8(sheet)); it.hasNext(); ++named) {
            const QString base = it.next().captured(1);
            for (const QString& file : {base + ".png", base + "@2x.png"}) {
                const QImage image(file);
                EXPECT_FALSE(image.isNull()) << file.toStdString();
                EXPECT_TRUE(image.hasAlphaChannel()) << file.toStdString();
            }
        }
    }
    EXPECT_EQ(named, 4) << "the check mark and the arrow, for each theme";
}

// The colour most pixels of an image have.
QRgb dominant_colour(const QImage& image) {
    QHash<QRgb, int> counts;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) ++counts[argb.pixel(x, y)];
    }
    QRgb best = 0;
    int best_count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best_count) {
            best = it.key();
            best_count = it.value();
        }
    }
    return best;
}

std::string hex(QRgb colour) { return QColor::fromRgba(colour).name(QColor::HexArgb).toStdString(); }

// Windows of their own (a message box, the tray menu, the theme list) have nothing behind them:
// they draw on the theme's panel colour, not on a transparent (on screen: black) background.
TEST_F(Settings, BoxesTheTrayMenuAndTheThemeListDrawOnThePanelColour) {
    struct Theme {
        const char* name;
        QRgb panel;
    };
    for (const Theme& theme :
         {Theme{"dark", qRgb(0x17, 0x1A, 0x24)}, Theme{"light", qRgb(0xFF, 0xFF, 0xFF)}}) {
        SCOPED_TRACE(theme.name);
        ClickerConfig cfg;
        cfg.theme = theme.name;
        cfg.startup_animation = false;
        store(cfg);
        start();

        {
            QMessageBox box(QMessageBox::Warning, "Invalid Input", "Please fix highlighted fields",
                            QMessageBox::Ok, app.get());
            box.show();
            QTest::qWait(20);
            EXPECT_EQ(hex(dominant_colour(box.grab().toImage())), hex(theme.panel)) << "message box";
        }

        // "-" makes the tray icon; its menu's Restore brings the window back for the list below.
        widget_named<QPushButton>(*app, "minimizeButton")->click();
        QMenu* menu = tray_icon_of(*app)->contextMenu();
        menu->popup(QPoint(60, 60));
        QTest::qWait(20);
        EXPECT_EQ(hex(dominant_colour(menu->grab().toImage())), hex(theme.panel)) << "tray menu";
        menu->hide();
        menu->actions()[0]->trigger();

        widget_named<QComboBox>(*app, "themeCombo")->showPopup();
        QWidget* list = widget_named<QComboBox>(*app, "themeCombo")->view()->window();
        QTest::qWait(20);
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(hex(dominant_colour(list->grab().toImage())), hex(theme.panel)) << "theme list";
        widget_named<QComboBox>(*app, "themeCombo")->hidePopup();
        EXPECT_EQ(app->theme_name, theme.name);
        app.reset();
    }
}

TEST_F(Settings, StoredThemeDecidesTheSheetAndTheComboAndOddValuesSaveAsDark) {
    struct Case {
        const char* stored;
        const char* shown;
        const char* const* sheet;
    };
    const std::vector<Case> cases = {
        {"light", "light", &App::LIGHT_STYLE},
        {"dark", "dark", &App::DARK_STYLE},
        {"Light", "dark", &App::DARK_STYLE},
        {"solarized", "dark", &App::DARK_STYLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ClickerConfig stored;
        stored.theme = c.stored;
        store(stored);
        start();
        EXPECT_EQ(qApp->styleSheet(), QString::fromUtf8(*c.sheet));
        EXPECT_EQ(widget_named<QComboBox>(*app, "themeCombo")->currentText(), c.shown);
        EXPECT_EQ(app->theme_name, c.shown);
        EXPECT_EQ(manager->load().theme, c.shown) << "the silent apply saves the normalised theme";
        app.reset();
    }
}

TEST_F(Settings, SettingsTabHasItsRowsAndTheStoredCheckState) {
    ClickerConfig stored;
    stored.startup_animation = false;
    store(stored);
    start();
    ASSERT_EQ(widget_named<QComboBox>(*app, "themeCombo")->count(), 2);
    EXPECT_EQ(widget_named<QComboBox>(*app, "themeCombo")->itemText(0), "dark");
    EXPECT_EQ(widget_named<QComboBox>(*app, "themeCombo")->itemText(1), "light");
    EXPECT_EQ(widget_named<QCheckBox>(*app, "startupAnimationCheck")->text(), "Enable startup animation");
    EXPECT_FALSE(widget_named<QCheckBox>(*app, "startupAnimationCheck")->isChecked());
    // The note says what "-" does on this desktop: hide to the tray where a notification area can
    // bring the window back, minimise where none is (the offscreen platform has none).
    const QString expected = QSystemTrayIcon::isSystemTrayAvailable()
                                 ? "Minimize sends app to tray.\nClose stops clicker immediately."
                                 : "Minimize sends app to the taskbar.\nClose stops clicker immediately.";
    int notes_found = 0;
    for (auto* label : widget_named<QWidget>(*app, "settingsTab")->findChildren<QLabel*>()) {
        notes_found += label->text() == expected ? 1 : 0;
    }
    EXPECT_EQ(notes_found, 1);
}

TEST_F(Settings, ChoosingLightRestylesAtOnceFlashesAndReachesTheFileOnlyByAnApply) {
    store_defaults();
    start();
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    const std::string file_before = read_file(config_path());

    widget_named<QComboBox>(*app, "themeCombo")->setCurrentText("light");
    EXPECT_EQ(qApp->styleSheet(), App::LIGHT_STYLE);
    EXPECT_EQ(app->theme_name, "light");
    EXPECT_LT(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 1.0) << "the Settings page flashes";
    EXPECT_EQ(read_file(config_path()), file_before);
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));

    // Closing without an apply keeps the stored theme for the next start.
    app->close();
    app.reset();
    start();
    EXPECT_EQ(qApp->styleSheet(), App::DARK_STYLE);
}

TEST_F(Settings, CheckBoxFlashesEachTimeAndAfterAnApplyDecidesTheNextStartFade) {
    store_defaults();
    start();
    EXPECT_NE(app->anim, nullptr) << "the stored default plays the start-up fade";
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    const std::string file_before = read_file(config_path());

    for (bool state : {false, true, false}) {
        widget_named<QCheckBox>(*app, "startupAnimationCheck")->setChecked(state);
        EXPECT_LT(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 1.0);
        ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    }
    EXPECT_EQ(read_file(config_path()), file_before);
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_FALSE(manager->load().startup_animation);

    app.reset();
    start();
    EXPECT_EQ(app->anim, nullptr);
    EXPECT_EQ(app->windowOpacity(), 1.0);
}

TEST_F(Settings, StartUpFadeRunsFromZeroToFullOpacity) {
    store_defaults();
    start();
    ASSERT_NE(app->anim, nullptr);
    EXPECT_EQ(app->anim->duration(), 320);
    EXPECT_EQ(app->anim->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(app->anim->propertyName(), "windowOpacity");
    ASSERT_TRUE(wait_for([this]() { return app->anim->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(app->windowOpacity(), 1.0);
}

// Where the desktop cannot show a window's opacity the window opens whole, and the rest of the
// start goes on as after the fade: the window shown, the welcome box of a first start. The
// question is asked only when the fade is on.
TEST_F(Settings, StartUpFadePlaysOnlyWhereTheDesktopShowsOpacity) {
    struct Case {
        const char* name;
        bool animation;
        bool shows;
        bool fades;
        int questions;
    };
    const Case cases[] = {
        {"animation on, opacity shows", true, true, true, 1},
        {"animation on, opacity does not show", true, false, false, 1},
        {"animation off", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app.reset();
        closer->clear();
        fs::remove(config_path());
        opacity_shows = c.shows;
        opacity_questions = 0;
        if (!c.animation) {
            ClickerConfig cfg;
            cfg.startup_animation = false;
            store(cfg);
        }
        start();
        EXPECT_EQ(opacity_questions, c.questions);
        EXPECT_EQ(app->anim != nullptr, c.fades);
        if (!c.fades) {
            EXPECT_EQ(app->windowOpacity(), 1.0) << "drawn whole from the start";
        }
        EXPECT_TRUE(app->isVisible());
        // A first start (no settings file) welcomes the user either way.
        EXPECT_EQ(closer->boxes().size(), c.animation ? 1u : 0u);
        ASSERT_TRUE(wait_for([this]() { return app->windowOpacity() == 1.0; }));
    }
}

TEST_F(Settings, BuildingPlaysNoTabFadeAndOnlyTheSilentApplyFlash) {
    store_defaults();
    start();
    EXPECT_EQ(widget_named<QWidget>(*app, "controlsTab")->graphicsEffect(), nullptr);
    EXPECT_EQ(widget_named<QWidget>(*app, "logsTab")->graphicsEffect(), nullptr);
    EXPECT_EQ(app->_tab_fade_anim, nullptr);
    ASSERT_NE(app->_settings_flash_anim, nullptr) << "the silent apply flashes the hidden Settings page";
    EXPECT_EQ(app->_settings_flash_anim->duration(), 180);
    EXPECT_EQ(app->_settings_flash_anim->startValue().toDouble(), 0.8);
}

TEST_F(Settings, QuickTabChangesAndAThemeChangeMidFadeLeaveNoEffectBehind) {
    store_defaults();
    start();
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));

    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(1);
    EXPECT_NEAR(page_opacity(widget_named<QWidget>(*app, "logsTab")), 0.15, 1e-9);
    ASSERT_NE(app->_tab_fade_anim, nullptr);
    EXPECT_EQ(app->_tab_fade_anim->duration(), 220);
    EXPECT_EQ(app->_tab_fade_anim->easingCurve().type(), QEasingCurve::OutCubic);
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(2);
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(0);
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(2);
    QTest::qWait(40);
    // The flash replaces the Settings page's fade while it runs.
    widget_named<QComboBox>(*app, "themeCombo")->setCurrentText("light");
    EXPECT_NEAR(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 0.8, 1e-9);

    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }, 2000));
    QTest::qWait(300);  // nothing left over comes back later
    EXPECT_TRUE(no_page_has_an_effect(*app));
}

}  // namespace
}  // namespace vorselplimm::testing
