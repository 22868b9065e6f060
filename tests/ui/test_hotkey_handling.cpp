// The window's global-hotkey handling on the real window, driven by the scripted key listener
// (which reports on its own thread, as the real ones do) and a clock the test sets. The hotkey
// row is found by its widgets' names, the handler by its own.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <atomic>
#include <stdexcept>

#include "app_harness.h"

namespace vorselplimm::testing {
namespace {

using platform::KeyEvent;
using platform::NamedKey;

KeyEvent named(NamedKey key) { return KeyEvent::named_key(key); }
KeyEvent typed(std::string text) { return KeyEvent::ordinary(std::move(text)); }
hotkeys::Hotkey hotkey(std::string_view text) { return hotkeys::Hotkey::parse(text); }

class Hotkeys : public AppHarness {
protected:
    // Starts the window on a stored settings file (no welcome box) with `hotkey` and the test's
    // clock. Returns a spy on toggle requests.
    void start_with(const std::string& hotkey) {
        requests.reset();
        app.reset();
        ClickerConfig cfg;
        cfg.hotkey = hotkey;
        cfg.startup_animation = false;
        store(cfg);
        AppPlatform p = test_platform();
        p.monotonic_now = [clock = clock]() {
            if (clock->fail_next.exchange(false)) throw std::runtime_error("clock unavailable");
            return clock->now.load();
        };
        app = std::make_unique<App>(*manager, p);
        requests = std::make_unique<QSignalSpy>(&handler(), &HotkeyHandler::toggle_request);
    }

    template <typename T>
    T& part(const char* name) const {
        T* found = app->findChild<T*>(name);
        if (!found) throw std::logic_error(std::string("the window has no ") + name);
        return *found;
    }
    HotkeyHandler& handler() const { return part<HotkeyHandler>("hotkeyHandler"); }
    QLineEdit& edit() const { return part<QLineEdit>("hotkeyEdit"); }
    QPushButton& capture_button() const { return part<QPushButton>("hotkeyCaptureButton"); }
    QLabel& error_label() const { return part<QLabel>("hotkeyError"); }
    QPushButton& button(const char* name) const { return part<QPushButton>(name); }
    bool capturing() const { return handler().capturing(); }

    // Sets the clock, then reports a press (handled before this returns).
    void press_at(double t, const KeyEvent& key) {
        clock->now = t;
        ASSERT_TRUE(keyboard->press(key));
    }
    void release(const KeyEvent& key) { ASSERT_TRUE(keyboard->release(key)); }

    int toggles() const { return static_cast<int>(requests->count()); }
    bool engine_on() const { return app->controller().running(); }
    hotkeys::Hotkey listener_hotkey() const { return app->controller().listener_hotkey_text(); }
    // As the listener reports a capture: the window shows the combo and the listener matches it.
    void captured(const QString& combo) {
        emit handler().hotkey_captured(combo);
        ASSERT_EQ(edit().text(), combo);
    }

    struct Clock {
        std::atomic<double> now{1000.0};
        std::atomic<bool> fail_next{false};
    };
    std::shared_ptr<Clock> clock = std::make_shared<Clock>();
    std::unique_ptr<QSignalSpy> requests;
};

// The hotkey the listener matches is the one the edit shows: the stored one, then each combo the
// listener reports captured.
TEST_F(Hotkeys, ListenerStartsOnceWithTheEditsTextAndStopsWithTheWindow) {
    start_with("ctrl+f6");
    EXPECT_EQ(keyboard->listeners_made(), 1);
    EXPECT_EQ(keyboard->start_calls(), 1);
    EXPECT_TRUE(keyboard->running());
    EXPECT_EQ(edit().text(), "ctrl+f6");
    EXPECT_EQ(listener_hotkey(), hotkey("ctrl+f6"));
    captured("alt+q");
    EXPECT_EQ(edit().text(), "alt+q");
    EXPECT_EQ(listener_hotkey(), hotkey("alt+q"));

    requests.reset();
    app.reset();
    EXPECT_FALSE(keyboard->running());
    EXPECT_FALSE(keyboard->press(named(NamedKey::F8)));
}

TEST_F(Hotkeys, AListenerThatCannotStartFailsTheWindow) {
    store_defaults();
    keyboard->fail_next_start("no keyboard here");
    try {
        start();
        ADD_FAILURE() << "the window started without its key listener";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no keyboard here");
    }
}

// A held hotkey arrives as repeated presses; other keys in between move nothing.
TEST_F(Hotkeys, DebounceLetsOneToggleThroughPerQuarterSecond) {
    start_with("f6");
    const KeyEvent f6 = named(NamedKey::F6);
    struct Step {
        double at;
        KeyEvent key;
        int toggles_after;
    };
    const std::vector<Step> steps = {
        {1000.0, f6, 1},                      // the first press after start-up toggles
        {1000.125, f6, 1},                    // repeat inside 0.25 s
        {1000.25, f6, 2},                     // exactly 0.25 s later passes
        {1000.375, named(NamedKey::F8), 2},   // F8 is debounced too
        {1000.4375, typed("x"), 2},           // another key
        {1000.5, f6, 3},                      // 0.0625 s after that key, 0.25 s after the toggle
        {1000.625, named(NamedKey::Esc), 3},  // another key
        {1000.75, named(NamedKey::F8), 4},
        {1000.875, named(NamedKey::CtrlL), 4},  // modifiers neither toggle nor count
        {1001.0, f6, 5},
    };
    for (const auto& s : steps) {
        press_at(s.at, s.key);
        EXPECT_EQ(toggles(), s.toggles_after) << "at " << s.at;
    }
    EXPECT_DOUBLE_EQ(handler().last_toggle_time(), 1001.0);
    // Delivered queued on the GUI thread: five toggles leave the engine on.
    ASSERT_TRUE(wait_for([&] { return engine_on(); }));
    QTest::qWait(50);
    EXPECT_TRUE(engine_on());
}

TEST_F(Hotkeys, F8TogglesWhateverModifiersAndHotkeyText) {
    start_with("\\");
    double t = 1000.0;
    for (const char* text : {"\\", "ctrl+f6", "foo+bar", "+", ""}) {
        captured(text);
        for (bool modifiers : {false, true}) {
            SCOPED_TRACE(std::string(text) + (modifiers ? " with ctrl+alt+shift" : ""));
            if (modifiers) {
                press_at(t, named(NamedKey::CtrlR));
                press_at(t, named(NamedKey::AltL));
                press_at(t, named(NamedKey::Shift));
            }
            const int before = toggles();
            press_at(t += 1.0, named(NamedKey::F8));
            EXPECT_EQ(toggles(), before + 1);
            release(named(NamedKey::CtrlR));
            release(named(NamedKey::AltL));
            release(named(NamedKey::Shift));
        }
    }
}

TEST_F(Hotkeys, HeldModifiersAreTrackedPerTokenAndExtraOnesDoNotPreventAMatch) {
    start_with("ctrl+f6");
    const KeyEvent f6 = named(NamedKey::F6);
    double t = 1000.0;

    press_at(t, named(NamedKey::CtrlL));
    press_at(t, named(NamedKey::AltR));
    press_at(t += 1.0, f6);
    EXPECT_EQ(toggles(), 1) << "Ctrl+Alt+F6 matches ctrl+f6";

    release(named(NamedKey::CtrlL));
    press_at(t += 1.0, f6);
    EXPECT_EQ(toggles(), 1) << "Alt+F6 does not";

    // Left and right Ctrl share one token: releasing either lets go of "ctrl".
    press_at(t, named(NamedKey::CtrlL));
    press_at(t, named(NamedKey::CtrlR));
    release(named(NamedKey::CtrlR));
    EXPECT_EQ(handler().held_modifiers(), hotkeys::Modifiers{hotkeys::Modifier::Alt});
    press_at(t += 1.0, f6);
    EXPECT_EQ(toggles(), 1);

    // A release that was never reported leaves the token held.
    press_at(t, named(NamedKey::Ctrl));
    press_at(t += 1.0, f6);
    EXPECT_EQ(toggles(), 2);
    release(named(NamedKey::F6));
    release(typed("q"));
    EXPECT_EQ(handler().held_modifiers(),
              (hotkeys::Modifiers{hotkeys::Modifier::Alt, hotkeys::Modifier::Ctrl}));
}

TEST_F(Hotkeys, TheHotkeyTogglesWithTheWindowHidden) {
    start_with("\\");
    app->hide();
    press_at(1000.0, typed("\\"));
    ASSERT_TRUE(wait_for([&] { return engine_on(); }));
    press_at(1001.0, named(NamedKey::F8));
    ASSERT_TRUE(wait_for([&] { return !engine_on(); }));
}

TEST_F(Hotkeys, CaptureTakesTheNextNamedKeyAndItMatchesBeforeAnyApply) {
    start_with("\\");
    capture_button().click();
    EXPECT_TRUE(capturing());
    EXPECT_EQ(capture_button().text(), "Listening...");
    EXPECT_EQ(error_label().text(), "Press desired key/combo");

    const KeyEvent ctrl_a = typed("\x01");
    press_at(1000.0, named(NamedKey::CtrlL));
    EXPECT_TRUE(capturing()) << "a modifier alone captures nothing";
    press_at(1000.0, ctrl_a);
    EXPECT_FALSE(capturing()) << "off on the listener thread at the capture";
    // A second press before the GUI thread has shown the capture is matched against the old
    // text, not captured.
    press_at(1000.0625, ctrl_a);
    EXPECT_EQ(toggles(), 0);

    ASSERT_TRUE(wait_for([&] { return edit().text() == "ctrl+a"; }));
    EXPECT_EQ(capture_button().text(), "Press a key now");
    EXPECT_TRUE(error_label().text().isEmpty());
    EXPECT_EQ(listener_hotkey(), hotkey("ctrl+a"));
    EXPECT_EQ(button("toggleButton").text(), "Start / Stop  [\\ or F8]") << "until the next apply";
    EXPECT_EQ(manager->load().hotkey, "\\") << "a capture saves nothing by itself";

    press_at(1000.5, ctrl_a);
    EXPECT_EQ(toggles(), 1);
    ASSERT_TRUE(wait_for([&] { return engine_on(); }));
    EXPECT_EQ(manager->load().hotkey, "ctrl+a") << "the toggle applied and saved it";
    EXPECT_TRUE(button("toggleButton").text().contains("[ctrl+a or F8]"));
}

// U+FEFF is an ordinary character: neither the stored hotkey nor a captured one loses it. The
// failed text's mark stays while the capture listens and goes with its message once a new combo
// stands in the field.
TEST_F(Hotkeys, ALeadingZeroWidthNoBreakSpaceIsKeptInTheEdit) {
    start_with("\ufeffa");
    EXPECT_EQ(edit().text(), QString(QChar(0xFEFF)) + "a");
    EXPECT_EQ(error_label().text(), "Main key is invalid");
    EXPECT_TRUE(edit().property("invalid").toBool());

    capture_button().click();
    EXPECT_TRUE(edit().property("invalid").toBool());
    press_at(1000.0, typed("\ufeff"));
    ASSERT_TRUE(wait_for([&] { return edit().text() != QString(QChar(0xFEFF)) + "a"; }));
    EXPECT_EQ(edit().text(), QString(QChar(0xFEFF)));
    EXPECT_FALSE(edit().property("invalid").toBool());
    EXPECT_EQ(listener_hotkey(), hotkey("\ufeff"));
    press_at(1000.5, typed("\ufeff"));
    ASSERT_TRUE(wait_for([&] { return engine_on(); }));
    EXPECT_EQ(manager->load().hotkey, "\ufeff");
}

TEST_F(Hotkeys, CaptureIgnoresModifiersAndUnnamedKeysAndNeverToggles) {
    start_with("f6");
    capture_button().click();
    const std::vector<KeyEvent> ignored = {
        named(NamedKey::ShiftL),          named(NamedKey::Home),
        named(NamedKey::Other),           KeyEvent::ordinary(std::nullopt, 65),
        KeyEvent::ordinary(std::nullopt),
    };
    double t = 1000.0;
    for (const auto& key : ignored) {
        press_at(t += 1.0, key);
        release(key);
    }
    QTest::qWait(20);
    EXPECT_TRUE(capturing());
    EXPECT_EQ(edit().text(), "f6");
    EXPECT_EQ(capture_button().text(), "Listening...");

    // The current hotkey and F8 are captured like any other key, and toggle nothing.
    for (auto [key, combo] : {std::pair{named(NamedKey::F6), "f6"}, std::pair{named(NamedKey::F8), "f8"}}) {
        SCOPED_TRACE(combo);
        if (!capturing()) capture_button().click();
        press_at(t += 1.0, key);
        ASSERT_TRUE(wait_for(
            [&, c = combo] { return capture_button().text() == "Press a key now" && edit().text() == c; }));
        EXPECT_FALSE(capturing());
    }
    EXPECT_EQ(toggles(), 0);
    EXPECT_FALSE(engine_on());
}

TEST_F(Hotkeys, ASecondClickCancelsCaptureAndLeavesTheEdit) {
    start_with("alt+q");
    capture_button().click();
    capture_button().click();
    EXPECT_FALSE(capturing());
    EXPECT_EQ(capture_button().text(), "Press a key now");
    EXPECT_TRUE(error_label().text().isEmpty());
    press_at(1000.0, typed("z"));
    QTest::qWait(20);
    EXPECT_EQ(edit().text(), "alt+q");
    EXPECT_EQ(toggles(), 0);
}

TEST_F(Hotkeys, ACapturedPlusMatchesNothingAndEveryToggleIsRefused) {
    start_with("\\");
    capture_button().click();
    press_at(1000.0, typed("+"));
    ASSERT_TRUE(wait_for([&] { return edit().text() == "+"; }));

    press_at(1001.0, typed("+"));
    EXPECT_EQ(toggles(), 0) << "\"+\" names no key";
    press_at(1002.0, named(NamedKey::F8));
    EXPECT_EQ(toggles(), 1) << "F8 still asks";
    ASSERT_TRUE(wait_for([&] { return !closer->boxes().empty(); }));
    EXPECT_EQ(closer->boxes()[0].title, "Invalid Input");
    EXPECT_EQ(closer->boxes()[0].text, "Please fix highlighted fields");
    EXPECT_EQ(error_label().text(), "Hotkey is invalid");
    EXPECT_TRUE(edit().property("invalid").toBool()) << "the refused toggle's reading marks it";
    EXPECT_FALSE(engine_on());
    EXPECT_EQ(manager->load().hotkey, "\\");
}

// The listener hears the keys typed into the window too, and the focused widget gets them as
// well: a focused push button clicks on the release of Space. One press must act once.
TEST_F(Hotkeys, TheHotkeySpaceTogglesOnceWhateverButtonHasTheFocus) {
    start_with("space");
    double t = 1000.0;
    for (QPushButton* focused :
         {&button("toggleButton"), &button("applyButton"), &button("directionUp"), &capture_button()}) {
        for (bool window_first : {false, true}) {
            SCOPED_TRACE(focused->text().toStdString() +
                         (window_first ? ", window first" : ", listener first"));
            focused->setFocus();
            const bool was_on = engine_on();
            const int before = toggles();
            if (window_first) QTest::keyPress(focused, Qt::Key_Space);
            press_at(t += 1.0, named(NamedKey::Space));
            ASSERT_TRUE(wait_for([&] { return engine_on() != was_on; }));
            if (!window_first) QTest::keyPress(focused, Qt::Key_Space);
            QTest::keyRelease(focused, Qt::Key_Space);
            release(named(NamedKey::Space));
            QTest::qWait(30);
            EXPECT_EQ(toggles(), before + 1);
            EXPECT_NE(engine_on(), was_on) << "toggled once, not twice";
            EXPECT_FALSE(capturing());
            EXPECT_TRUE(button("directionRight").isChecked()) << "the direction buttons did not react either";
        }
    }

    // A press kept from the window whose release lands in another window (a box that the toggle
    // opened) leaves nothing behind: once Space is no longer the hotkey, it clicks buttons again.
    QTest::keyPress(&button("toggleButton"), Qt::Key_Space);
    QWidget box;
    box.show();
    QTest::keyRelease(&box, Qt::Key_Space);
    capture_button().click();
    press_at(t += 1.0, named(NamedKey::F6));
    ASSERT_TRUE(wait_for([&] { return edit().text() == "f6" && !capturing(); }));
    capture_button().setFocus();
    QTest::keyClick(&capture_button(), Qt::Key_Space);
    EXPECT_TRUE(capturing()) << "Space on a button that is not the hotkey clicks it";
    EXPECT_EQ(capture_button().text(), "Listening...");
}

// A key that finishes a capture must not also click the focused capture button, which would
// start the next capture at once. Either of the two may see the key first.
TEST_F(Hotkeys, SpaceAndEnterAreCapturedWithTheCaptureButtonFocused) {
    struct Case {
        NamedKey key;
        Qt::Key qt_key;
        const char* combo;
    };
    enum class Order { window_first, listener_first_not_yet_shown, listener_first_shown };
    double t = 1000.0;
    for (const Case& c :
         {Case{NamedKey::Space, Qt::Key_Space, "space"}, Case{NamedKey::Enter, Qt::Key_Return, "enter"}}) {
        for (Order order :
             {Order::window_first, Order::listener_first_not_yet_shown, Order::listener_first_shown}) {
            SCOPED_TRACE(std::string(c.combo) + " order " + std::to_string(static_cast<int>(order)));
            start_with("ctrl+f6");
            QPushButton* button = &capture_button();
            QTest::mouseClick(button, Qt::LeftButton);
            button->setFocus();
            ASSERT_TRUE(capturing());

            if (order == Order::window_first) QTest::keyPress(button, c.qt_key);
            press_at(t += 1.0, named(c.key));
            if (order == Order::listener_first_shown) {
                ASSERT_TRUE(wait_for([&] { return edit().text() == c.combo; }));
            }
            if (order != Order::window_first) QTest::keyPress(button, c.qt_key);
            QTest::keyRelease(button, c.qt_key);
            release(named(c.key));

            ASSERT_TRUE(wait_for([&] { return edit().text() == c.combo; }));
            QTest::qWait(30);
            EXPECT_FALSE(capturing()) << "capture ended and was not started again";
            EXPECT_EQ(button->text(), "Press a key now");
            EXPECT_TRUE(error_label().text().isEmpty());
            EXPECT_EQ(toggles(), 0);
        }
    }
}

TEST_F(Hotkeys, AFailingPressIsLoggedAndTheListenerGoesOn) {
    start_with("\\");
    clock->fail_next = true;
    press_at(1000.0, named(NamedKey::F8));
    EXPECT_EQ(toggles(), 0);
    press_at(1001.0, named(NamedKey::F8));
    EXPECT_EQ(toggles(), 1);

    shutdown_logging();
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find(" | ERROR | Hotkey listener error"), std::string::npos) << log;
    EXPECT_NE(log.find("clock unavailable"), std::string::npos) << "the trace names the failure";
}

// The listener's own upkeep (the Windows backend putting back a hook the system removed) reaches
// the process log and the Debug Log, from the listener's thread.
TEST_F(Hotkeys, TheListenersNoticeReachesTheLogAndTheDebugLog) {
    start_with("\\");
    const std::string line = "keyboard hook put back";
    ASSERT_TRUE(keyboard->notice(line));
    ASSERT_TRUE(wait_for([&]() {
        const auto messages = pane_messages(*app);
        return !messages.empty() && messages.back() == line;
    }));
    shutdown_logging();
    EXPECT_NE(read_file(log_path()).find(" | INFO | " + line), std::string::npos);
}

}  // namespace
}  // namespace vorselplimm::testing
