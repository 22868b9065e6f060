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

// Looks up the three pages by object name and stops at the first one that still carries a graphics
// effect. The tests wait on this to know that fades and flashes are over. A renamed page makes
// widget_named throw, so it cannot pass as a page without an effect.
bool no_page_has_an_effect(const App& app) {
    for (QWidget* page : {widget_named<QWidget>(app, "controlsTab"), widget_named<QWidget>(app, "logsTab"),
                          widget_named<QWidget>(app, "settingsTab")}) {
        if (page->graphicsEffect() != nullptr) return false;
    }
    return true;
}

// The window's animation of that name that was made last, or nullptr when none is alive.
QPropertyAnimation* animation(const App& app, const char* name) {
    // The search goes through the window's whole object tree. A deleted animation is no longer in
    // it, while one that has stopped but is still alive is found.
    const auto found = app.findChildren<QPropertyAnimation*>(name);
    return found.isEmpty() ? nullptr : found.last();
}

QString shown_theme(const App& app) { return widget_named<QComboBox>(app, "themeCombo")->currentText(); }

// A page without an effect, or with an effect of another kind, gives 1.0, as the cast then yields
// nullptr. A result below 1.0 therefore proves both that an opacity effect is on the page and that
// it dims it.
double page_opacity(QWidget* page) {
    auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(page->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// The window's eleven rules (its frame, panels, buttons, fields and tabs), as each theme writes them.
const char* const DARK_WINDOW_RULES =
    "QMainWindow, QWidget {\n"
    "    background: transparent; color: #EAF0FF; font-family: \"Segoe UI\", \"Inter\", sans-serif;\n"
    "}\n"
    "QFrame#TitleBar {\n"
    "    background: #0B0D12; border-bottom: 1px solid #273046;\n"
    "}\n"
    "QFrame#OuterShell {\n"
    "    background: #101116; border: 1px solid #2C3348; border-radius: 16px;\n"
    "}\n"
    "QFrame#Panel {\n"
    "    background: #171A24; border: 1px solid #2C3348; border-radius: 10px;\n"
    "}\n"
    "QPushButton {\n"
    "    background: #2A334A; color: #EAF0FF; border: none; padding: 8px 12px; border-radius: 8px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: #3A4768;\n"
    "}\n"
    "QPushButton:checked {\n"
    "    background: #2B6E3E; color: #F3FFF4; border: 1px solid #74D98E;\n"
    "}\n"
    "QLineEdit, QTextEdit, QComboBox {\n"
    "    background: #1F2433; color: #EAF0FF; border: 1px solid #313C56; border-radius: 7px; padding: 6px;\n"
    "}\n"
    "QTabWidget::pane {\n"
    "    border: 1px solid #2C3348; border-radius: 10px; background: #171A24; top: -1px;\n"
    "}\n"
    "QTabBar::tab {\n"
    "    background: #1D2333; color: #AEB8D9; padding: 8px 14px; border-top-left-radius: 6px; "
    "border-top-right-radius: 6px; margin-right: 4px;\n"
    "}\n"
    "QTabBar::tab:selected {\n"
    "    background: #2B6E3E; color: #F3FFF4;\n"
    "}\n";

// Same selectors, order, sizes and radii as the dark rules; only the colours differ. A change of
// shape has to be made in both texts.
const char* const LIGHT_WINDOW_RULES =
    "QMainWindow, QWidget {\n"
    "    background: transparent; color: #1A2236; font-family: \"Segoe UI\", \"Inter\", sans-serif;\n"
    "}\n"
    "QFrame#TitleBar {\n"
    "    background: #E8EDF6; border-bottom: 1px solid #C7D2E8;\n"
    "}\n"
    "QFrame#OuterShell {\n"
    "    background: #F0F3F8; border: 1px solid #CED7EA; border-radius: 16px;\n"
    "}\n"
    "QFrame#Panel {\n"
    "    background: #FFFFFF; border: 1px solid #CED7EA; border-radius: 10px;\n"
    "}\n"
    "QPushButton {\n"
    "    background: #D6E0F2; color: #1A2236; border: none; padding: 8px 12px; border-radius: 8px;\n"
    "}\n"
    "QPushButton:hover {\n"
    "    background: #C3D0E8;\n"
    "}\n"
    "QPushButton:checked {\n"
    "    background: #4B86D8; color: #FFFFFF; border: 1px solid #2E68B8;\n"
    "}\n"
    "QLineEdit, QTextEdit, QComboBox {\n"
    "    background: #EEF3FC; color: #1A2236; border: 1px solid #CED7EA; border-radius: 7px; padding: 6px;\n"
    "}\n"
    "QTabWidget::pane {\n"
    "    border: 1px solid #CED7EA; border-radius: 10px; background: #FFFFFF; top: -1px;\n"
    "}\n"
    "QTabBar::tab {\n"
    "    background: #E5ECF8; color: #3C4A68; padding: 8px 14px; border-top-left-radius: 6px; "
    "border-top-right-radius: 6px; margin-right: 4px;\n"
    "}\n"
    "QTabBar::tab:selected {\n"
    "    background: #4B86D8; color: #FFFFFF;\n"
    "}\n";

// Each sheet begins with the window's eleven rules, exactly; the rules for the windows of their
// own, the parts' shapes and colours and the engine's state follow.
TEST_F(Settings, EachSheetBeginsWithTheWindowsElevenRules) {
    const std::string dark = App::DARK_STYLE;
    const std::string light = App::LIGHT_STYLE;
    // Cuts the sheet to the length of the expected text, so that whatever follows the eleven rules
    // is left out of the comparison. A sheet shorter than that stays whole and fails.
    EXPECT_EQ(dark.substr(0, std::string(DARK_WINDOW_RULES).size()), DARK_WINDOW_RULES);
    EXPECT_EQ(light.substr(0, std::string(LIGHT_WINDOW_RULES).size()), LIGHT_WINDOW_RULES);
    EXPECT_NE(dark, light);
}

// The images the sheets name are inside the program, at both sizes.
TEST_F(Settings, EveryImageTheSheetsNameLoads) {
    int named = 0;
    for (const char* sheet : {App::DARK_STYLE, App::LIGHT_STYLE}) {
        const QRegularExpression url(R"(url\((:/[^)]+)\.png\))");
        // The count goes up in the loop's step, once for each url in a sheet, not once for each of
        // the two files loaded for it.
        for (auto it = url.globalMatch(QString::fromUtf8(sheet)); it.hasNext(); ++named) {
            const QString base = it.next().captured(1);
            for (const QString& file : {base + ".png", base + "@2x.png"}) {
                const QImage image(file);
                EXPECT_FALSE(image.isNull()) << file.toStdString();
                EXPECT_TRUE(image.hasAlphaChannel()) << file.toStdString();
            }
        }
    }
    // Two images in each of two sheets make 4. Without this count a pattern that matched nothing
    // would skip the loop body and the test would pass without loading an image.
    EXPECT_EQ(named, 4) << "the check mark and the arrow, for each theme";
}

// The colour most pixels of an image have.
QRgb dominant_colour(const QImage& image) {
    QHash<QRgb, int> counts;
    // One fixed pixel format makes equal colours equal 32-bit keys, whatever format the grab came
    // in, and keeps the alpha.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) ++counts[argb.pixel(x, y)];
    }
    QRgb best = 0;
    // Starting below zero lets the first entry win in any case. An empty image has no entries and
    // gives 0, fully transparent black, which is neither theme's panel colour. On a tie the hash's
    // iteration order decides.
    int best_count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > best_count) {
            best = it.key();
            best_count = it.value();
        }
    }
    return best;
}

// Writes the colour as #AARRGGBB, so that alpha takes part in the comparison: the dark panel is
// "#ff171a24", while an undrawn transparent pixel is "#00000000".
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
        // No start-up fade, so the window is at full opacity from the start and no animation runs
        // beside the grabs.
        cfg.startup_animation = false;
        store(cfg);
        start();

        {
            QMessageBox box(QMessageBox::Warning, "Invalid Input", "Please fix highlighted fields",
                            QMessageBox::Ok, app.get());
            // show() returns at once, where exec() would block the test in the box's own event
            // loop.
            box.show();
            QTest::qWait(20);
            EXPECT_EQ(hex(dominant_colour(box.grab().toImage())), hex(theme.panel)) << "message box";
        }

        // "-" makes the tray icon; its menu's Restore brings the window back for the list below.
        widget_named<QPushButton>(*app, "minimizeButton")->click();
        // The order matters: tray_icon_of gives nullptr until the minimise button has been
        // clicked.
        QMenu* menu = tray_icon_of(*app)->contextMenu();
        menu->popup(QPoint(60, 60));
        QTest::qWait(20);
        EXPECT_EQ(hex(dominant_colour(menu->grab().toImage())), hex(theme.panel)) << "tray menu";
        menu->hide();
        // Restore is taken by its position, as the menu's first entry. The window has to be back
        // before the combo box can open its list on it.
        menu->actions()[0]->trigger();

        widget_named<QComboBox>(*app, "themeCombo")->showPopup();
        // The view sits inside a popup window of its own; window() gives that top-level widget, so
        // the grab covers the list's surroundings as well as its rows.
        QWidget* list = widget_named<QComboBox>(*app, "themeCombo")->view()->window();
        QTest::qWait(20);
        // grab() renders a hidden widget too, so the colour check alone would not show that the
        // list had opened.
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(hex(dominant_colour(list->grab().toImage())), hex(theme.panel)) << "theme list";
        widget_named<QComboBox>(*app, "themeCombo")->hidePopup();
        EXPECT_EQ(shown_theme(*app), theme.name);
        // start() builds the new window before the pointer lets go of the old one. Without this
        // reset two windows would be alive at once in the next round.
        app.reset();
    }
}

// The match is exact and case-sensitive: "Light" is no known theme and falls back to dark, just as
// "solarized" does.
TEST_F(Settings, StoredThemeDecidesTheSheetAndTheComboAndOddValuesSaveAsDark) {
    struct Case {
        const char* stored;
        const char* shown;
        // The address of the App's sheet pointer; `*c.sheet` gives the text itself.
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
        EXPECT_EQ(shown_theme(*app), c.shown);
        EXPECT_EQ(manager->load().theme, c.shown) << "the silent apply saves the normalised theme";
        app.reset();
    }
}

TEST_F(Settings, SettingsTabHasItsRowsAndTheStoredCheckState) {
    ClickerConfig stored;
    // The opposite of the default, so an unchecked box can only come from the stored file.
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
    // The note is found by its text among the labels of the page; exactly one may carry it.
    int notes_found = 0;
    for (auto* label : widget_named<QWidget>(*app, "settingsTab")->findChildren<QLabel*>()) {
        notes_found += label->text() == expected ? 1 : 0;
    }
    EXPECT_EQ(notes_found, 1);
}

TEST_F(Settings, ChoosingLightRestylesAtOnceFlashesAndReachesTheFileOnlyByAnApply) {
    store_defaults();
    start();
    // The silent apply at the start flashes the Settings page. That flash has to be over first, or
    // the opacity check below could pass on it instead of on the theme change.
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    // Read after the start, because the silent apply saves the settings; the comparison below
    // should see only what the theme change does.
    const std::string file_before = read_file(config_path());

    widget_named<QComboBox>(*app, "themeCombo")->setCurrentText("light");
    EXPECT_EQ(qApp->styleSheet(), App::LIGHT_STYLE);
    EXPECT_EQ(shown_theme(*app), "light");
    // Checked before the event loop runs again, so the flash cannot have moved on or ended yet.
    EXPECT_LT(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 1.0) << "the Settings page flashes";
    EXPECT_EQ(read_file(config_path()), file_before);
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));

    // Closing without an apply keeps the stored theme for the next start.
    app->close();
    app.reset();
    start();
    // The application was light a moment ago, so dark here comes from the stored file.
    EXPECT_EQ(qApp->styleSheet(), App::DARK_STYLE);
}

TEST_F(Settings, CheckBoxFlashesEachTimeAndAfterAnApplyDecidesTheNextStartFade) {
    store_defaults();
    start();
    EXPECT_NE(animation(*app, "startupFade"), nullptr) << "the stored default plays the start-up fade";
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    const std::string file_before = read_file(config_path());

    // The box starts checked, so each value differs from the one before. Setting a check box to
    // the state it already has emits no toggle. The last value, false, is the one the apply below
    // saves.
    for (bool state : {false, true, false}) {
        widget_named<QCheckBox>(*app, "startupAnimationCheck")->setChecked(state);
        EXPECT_LT(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 1.0);
        // Each flash must be gone before the next toggle, or the opacity check of the next round
        // could pass on the old one.
        ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));
    }
    EXPECT_EQ(read_file(config_path()), file_before);
    widget_named<QPushButton>(*app, "applyButton")->click();
    EXPECT_FALSE(manager->load().startup_animation);

    app.reset();
    start();
    EXPECT_EQ(animation(*app, "startupFade"), nullptr);
    EXPECT_EQ(app->windowOpacity(), 1.0);
}

TEST_F(Settings, StartUpFadeRunsFromZeroToFullOpacity) {
    store_defaults();
    start();
    ASSERT_NE(animation(*app, "startupFade"), nullptr);
    EXPECT_EQ(animation(*app, "startupFade")->duration(), 320);
    EXPECT_EQ(animation(*app, "startupFade")->easingCurve().type(), QEasingCurve::Linear);
    EXPECT_EQ(animation(*app, "startupFade")->propertyName(), "windowOpacity");
    // The animation is looked up and dereferenced at each poll, so this relies on it staying alive
    // as a child of the window after it has stopped.
    ASSERT_TRUE(wait_for(
        [this]() { return animation(*app, "startupFade")->state() == QAbstractAnimation::Stopped; }));
    EXPECT_EQ(app->windowOpacity(), 1.0);
}

// Where the desktop cannot show a window's opacity the window opens whole, and the rest of the
// start goes on as after the fade: the window shown, the welcome box of a first start. The
// question is asked only when the fade is on.
TEST_F(Settings, StartUpFadePlaysOnlyWhereTheDesktopShowsOpacity) {
    // `animation` is the stored setting and `shows` the desktop's answer; `fades` and `questions`
    // are what must come of them.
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
        // The box closer lives for the whole test, so boxes from the case before would be counted
        // again below.
        closer->clear();
        // No settings file makes this a first start with the default settings, in which the
        // animation is on. Only the "animation off" case writes a file, and so gets no welcome
        // box.
        fs::remove(config_path());
        // Has to be set before start(), since the window asks for it while it is being built.
        opacity_shows = c.shows;
        opacity_questions = 0;
        if (!c.animation) {
            ClickerConfig cfg;
            cfg.startup_animation = false;
            store(cfg);
        }
        start();
        EXPECT_EQ(opacity_questions, c.questions);
        EXPECT_EQ(animation(*app, "startupFade") != nullptr, c.fades);
        if (!c.fades) {
            EXPECT_EQ(app->windowOpacity(), 1.0) << "drawn whole from the start";
        }
        EXPECT_TRUE(app->isVisible());
        // A first start (no settings file) welcomes the user either way.
        EXPECT_EQ(closer->boxes().size(), c.animation ? 1u : 0u);
        // Holds at once in the cases without a fade; the fading case gets here when its fade ends.
        ASSERT_TRUE(wait_for([this]() { return app->windowOpacity() == 1.0; }));
    }
}

TEST_F(Settings, BuildingPlaysNoTabFadeAndOnlyTheSilentApplyFlash) {
    store_defaults();
    start();
    EXPECT_EQ(widget_named<QWidget>(*app, "controlsTab")->graphicsEffect(), nullptr);
    EXPECT_EQ(widget_named<QWidget>(*app, "logsTab")->graphicsEffect(), nullptr);
    EXPECT_EQ(animation(*app, "tabFade"), nullptr);
    ASSERT_NE(animation(*app, "settingsFlash"), nullptr)
        << "the silent apply flashes the hidden Settings page";
    EXPECT_EQ(animation(*app, "settingsFlash")->duration(), 180);
    EXPECT_EQ(animation(*app, "settingsFlash")->startValue().toDouble(), 0.8);
}

TEST_F(Settings, QuickTabChangesAndAThemeChangeMidFadeLeaveNoEffectBehind) {
    store_defaults();
    start();
    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }));

    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(1);
    // 0.15 is where a tab fade begins; no event has been handled since the tab change, so the
    // value has not moved yet.
    EXPECT_NEAR(page_opacity(widget_named<QWidget>(*app, "logsTab")), 0.15, 1e-9);
    ASSERT_NE(animation(*app, "tabFade"), nullptr);
    EXPECT_EQ(animation(*app, "tabFade")->duration(), 220);
    EXPECT_EQ(animation(*app, "tabFade")->easingCurve().type(), QEasingCurve::OutCubic);
    // Three more changes without a run of the event loop: each comes while the fades before it are
    // still unfinished, and the Settings page is entered twice.
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(2);
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(0);
    widget_named<QTabWidget>(*app, "tabs")->setCurrentIndex(2);
    // Long enough for the fade to move, short against its 220 ms. A fade from 0.15 to full opacity
    // on the OutCubic curve stands near 0.53 after 40 ms, so the 0.8 below is the start of the
    // flash and not the fade.
    QTest::qWait(40);
    // The flash replaces the Settings page's fade while it runs.
    widget_named<QComboBox>(*app, "themeCombo")->setCurrentText("light");
    EXPECT_NEAR(page_opacity(widget_named<QWidget>(*app, "settingsTab")), 0.8, 1e-9);

    ASSERT_TRUE(wait_for([this]() { return no_page_has_an_effect(*app); }, 2000));
    // Longer than either animation (220 ms and 180 ms), so one still running unseen would have
    // reached its end by then.
    QTest::qWait(300);  // nothing left over comes back later
    EXPECT_TRUE(no_page_has_an_effect(*app));
}

}  // namespace
}  // namespace vorselplimm::testing
