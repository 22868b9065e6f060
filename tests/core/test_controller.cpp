// The controller between the window and the engine, without a window: the stored settings on their
// way to the engine (its schedule on the test clock) and back to the store, a draft's apply in its
// order, the hotkey the listener matches, and the gate the other threads reach the window through.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "vorselplimm_autoclicker/controller.h"
#include "vorselplimm_autoclicker/platform/fake/fake_clock.h"
#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include "support/files.h"
#include "support/temp_dir.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeClock;
using platform::fake::FakeMouse;
using platform::fake::MouseAction;
using ::testing::ElementsAre;
using vp_test::read_file;
using vp_test::write_file;

// What reaches the window, from whichever thread.
class Events final : public ControllerEvents {
public:
    void log_line(const std::string& text) override { _add(text); }
    void worker_ended() override { _add("[worker ended]"); }
    void reach_changed() override { _add("[reach changed]"); }
    void close_requested() override { _add("[close requested]"); }
    void show_requested() override { _add("[show requested]"); }

    std::vector<std::string> seen() const {
        std::lock_guard guard(_lock);
        return _seen;
    }
    void clear() {
        std::lock_guard guard(_lock);
        _seen.clear();
    }

private:
    void _add(std::string what) {
        std::lock_guard guard(_lock);
        _seen.push_back(std::move(what));
    }
    mutable std::mutex _lock;
    std::vector<std::string> _seen;
};

class ControllerTest : public ::testing::Test {
protected:
    fs::path config_path() const { return _dir.path() / "config.json"; }

    void store(const std::function<void(ClickerConfig&)>& change) {
        ClickerConfig cfg;
        cfg.eat_interval = 1e6;  // only clicks in these runs
        change(cfg);
        write_file(config_path(), to_settings_text(cfg, "\n"));
    }

    Controller& start() {
        mouse->stamp_with(clock);
        controller = std::make_unique<Controller>(manager, mouse, events, clock);
        return *controller;
    }

    // When the engine pressed the left button, in test-clock seconds, from its start to `until`.
    std::vector<double> left_presses_until(double until) {
        EXPECT_TRUE(controller->toggle());
        EXPECT_TRUE(clock->settle());
        EXPECT_TRUE(clock->advance_to(until));
        controller->stop();
        std::vector<double> at;
        for (const auto& call : mouse->calls())
            if (call.action == MouseAction::left_down) at.push_back(call.clock_at);
        return at;
    }

    vp_test::TempDir _dir{"controller"};
    ConfigManager manager{config_path()};
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeMouse> mouse = std::make_shared<FakeMouse>();
    Events events;
    std::unique_ptr<Controller> controller;
};

// The attack interval's way at start-up: the file, the store, the controller, the engine. A file
// that holds what the checks take is written back unchanged (nothing is written at all).
TEST_F(ControllerTest, TheStoredIntervalReachesTheEngineFromTheStore) {
    store([](ClickerConfig& c) { c.attack_interval = 0.2; });
    const std::string stored = read_file(config_path());
    start();
    EXPECT_FALSE(controller->first_run());
    EXPECT_TRUE(events.seen().empty()) << "nothing before the stored settings are applied";

    const CheckedSettings checked = controller->apply_stored();
    EXPECT_TRUE(checked.passed());
    EXPECT_THAT(
        events.seen(),
        ElementsAre("Config updated: attack 0.20s, eat every 1000000.0s, eat 3.0s, look right 450px"));
    EXPECT_EQ(controller->config().attack_interval, 0.2);
    EXPECT_EQ(read_file(config_path()), stored);
    // A click at the start, then one every pass: the 0.015 s press and the attack wait after it.
    EXPECT_THAT(left_presses_until(0.5), ElementsAre(0.0, 0.215, 0.43));
}

TEST_F(ControllerTest, AStoredFileTheChecksRefuseLeavesTheEngineOnItsDefaultsAndTheFileAsItWas) {
    store([](ClickerConfig& c) {
        c.attack_interval = -1.0;
        c.hotkey = "meta+x";
    });
    const std::string stored = read_file(config_path());
    start();
    const CheckedSettings checked = controller->apply_stored();
    ASSERT_EQ(checked.messages.size(), 2u);
    EXPECT_EQ(checked.messages[0].message, "Attack interval must be greater than 0.0");
    EXPECT_EQ(checked.messages[1].message, "Modifiers must be ctrl/alt/shift");
    EXPECT_TRUE(events.seen().empty()) << "the engine got nothing";
    EXPECT_EQ(controller->config().attack_interval, -1.0) << "still the settings as loaded";
    EXPECT_EQ(read_file(config_path()), stored);
    EXPECT_EQ(controller->listener_hotkey_text(), hotkeys::Hotkey{}) << "a hotkey that fails matches nothing";
    // The engine's own defaults: a click every 0.75 s.
    EXPECT_THAT(left_presses_until(1.0), ElementsAre(0.0, 0.765));
}

TEST_F(ControllerTest, NoFileIsAFirstRunAndTheDefaultsAreWritten) {
    start();
    EXPECT_TRUE(controller->first_run());
    EXPECT_TRUE(controller->apply_stored().passed());
    EXPECT_EQ(read_file(config_path()), to_settings_text(ClickerConfig{}, "\n"));
}

// One apply: the check, then the engine, then the store; a refused draft reaches neither, and a
// store that fails leaves the engine (and the controller) with the new settings.
TEST_F(ControllerTest, ADraftIsCheckedThenHandedToTheEngineThenSaved) {
    store([](ClickerConfig& c) { c.look_away_settle_time = 0.3; });
    start();
    ASSERT_TRUE(controller->apply_stored().passed());
    const std::string stored = read_file(config_path());
    events.clear();

    SettingsDraft refused{controller->config(), {{"attack_interval", "abc"}, {"eat_duration", "0"}}};
    const CheckedSettings no = controller->apply(refused);
    ASSERT_EQ(no.messages.size(), 2u);
    EXPECT_EQ(no.messages[0].message, "Attack interval must be numeric");
    EXPECT_EQ(no.messages[1].message, "Eat duration must be greater than 0.0");
    EXPECT_TRUE(events.seen().empty());
    EXPECT_EQ(read_file(config_path()), stored);

    SettingsDraft draft{controller->config(), {{"attack_interval", " 1.5 "}, {"look_away_pixels", "12.9"}}};
    draft.values.hotkey = "Ctrl+K";
    ASSERT_TRUE(controller->apply(draft).passed());
    EXPECT_THAT(events.seen(),
                ElementsAre("Config updated: attack 1.50s, eat every 1000000.0s, eat 3.0s, look right 12px"));
    ClickerConfig saved = manager.load();
    EXPECT_EQ(saved.attack_interval, 1.5);
    EXPECT_EQ(saved.look_away_pixels, 12);
    EXPECT_EQ(saved.hotkey, "ctrl+k");
    EXPECT_EQ(saved.look_away_settle_time, 0.3) << "what the draft has no text for passes through";
    EXPECT_EQ(controller->config(), saved);

    // A folder where the temporary file goes: the save fails after the engine has the settings.
    fs::create_directories(_dir.path() / "config.json.tmp" / "inside");
    events.clear();
    draft.texts = {{"attack_interval", "2.5"}};
    EXPECT_THROW(controller->apply(draft), std::system_error);
    EXPECT_THAT(
        events.seen(),
        ElementsAre("Config updated: attack 2.50s, eat every 1000000.0s, eat 3.0s, look right 450px"));
    EXPECT_EQ(controller->config().attack_interval, 2.5);
    EXPECT_EQ(manager.load(), saved);
}

// Start / Stop as the window asks for it: the draft is applied first, so the engine starts on what
// the form shows; a draft that is refused, or whose save fails, turns the engine neither on nor off.
TEST_F(ControllerTest, StartAppliesTheDraftFirstAndOnlyAnAppliedDraftTurnsTheEngine) {
    store([](ClickerConfig&) {});
    start();
    ASSERT_TRUE(controller->apply_stored().passed());
    events.clear();

    SettingsDraft draft{controller->config(), {{"attack_interval", "0.2"}}};
    const ToggleOutcome on = controller->toggle(draft);
    EXPECT_TRUE(on.settings.applied());
    ASSERT_EQ(on.running, true);
    EXPECT_THAT(events.seen(), ElementsAre("Config updated: attack 0.20s, eat every 1000000.0s, eat 3.0s, "
                                           "look right 450px",
                                           "Autoclicker enabled"));
    EXPECT_EQ(manager.load().attack_interval, 0.2) << "saved before the engine starts";
    ASSERT_TRUE(clock->settle());
    ASSERT_TRUE(clock->advance_to(0.5));

    const ToggleOutcome refused =
        controller->toggle(SettingsDraft{controller->config(), {{"eat_duration", "x"}}});
    ASSERT_EQ(refused.settings.checked.messages.size(), 1u);
    EXPECT_EQ(refused.settings.checked.messages[0].message, "Eat duration must be numeric");
    EXPECT_FALSE(refused.running.has_value());
    EXPECT_TRUE(controller->running()) << "a refused draft does not stop the engine";
    ASSERT_TRUE(clock->advance_to(0.7));
    std::vector<double> presses;
    for (const auto& call : mouse->calls())
        if (call.action == MouseAction::left_down) presses.push_back(call.clock_at);
    EXPECT_THAT(presses, ElementsAre(0.0, 0.215, 0.43, 0.645)) << "on the applied interval all along";

    fs::create_directories(_dir.path() / "config.json.tmp" / "inside");
    const ToggleOutcome unsaved =
        controller->toggle(SettingsDraft{controller->config(), {{"attack_interval", "1"}}});
    EXPECT_TRUE(unsaved.settings.checked.passed());
    ASSERT_TRUE(unsaved.settings.failure.has_value());
    EXPECT_NE(unsaved.settings.failure->find("config.json.tmp"), std::string::npos)
        << *unsaved.settings.failure;
    EXPECT_FALSE(unsaved.settings.applied());
    EXPECT_FALSE(unsaved.running.has_value());
    EXPECT_TRUE(controller->running()) << "a save that fails does not stop the engine";
    fs::remove_all(_dir.path() / "config.json.tmp");

    const ToggleOutcome off = controller->toggle(draft);
    EXPECT_TRUE(off.settings.applied());
    EXPECT_EQ(off.running, false);
    EXPECT_FALSE(controller->running());
}

// The window's Apply: what the store throws comes back as the failure, with the check passed.
TEST_F(ControllerTest, ApplySettingsReturnsWhatTheStoreThrew) {
    start();
    fs::create_directories(_dir.path() / "config.json.tmp" / "inside");
    const ApplyOutcome outcome = controller->apply_settings(SettingsDraft{controller->config(), {}});
    EXPECT_TRUE(outcome.checked.passed());
    ASSERT_TRUE(outcome.failure.has_value());
    EXPECT_FALSE(outcome.applied());
    EXPECT_FALSE(controller->running());
}

// The listener matches the stored hotkey, then a combo captured since (before any apply), then
// the hotkey last applied.
TEST_F(ControllerTest, TheListenerMatchesTheStoredHotkeyThenACaptureThenTheAppliedOne) {
    using hotkeys::Hotkey;
    store([](ClickerConfig& c) { c.hotkey = " Ctrl+F6 "; });
    start();
    EXPECT_EQ(controller->listener_hotkey_text(), Hotkey::parse("ctrl+f6"));
    ASSERT_TRUE(controller->apply_stored().passed());

    controller->take_captured_hotkey("alt+q");
    EXPECT_EQ(controller->listener_hotkey_text(), Hotkey::parse("alt+q"));
    EXPECT_EQ(controller->config().hotkey, "ctrl+f6") << "a capture is no apply";
    controller->take_captured_hotkey("+");
    EXPECT_EQ(controller->listener_hotkey_text(), Hotkey{}) << "a combo that names no key matches nothing";

    SettingsDraft draft{controller->config(), {}};
    draft.values.hotkey = "k";
    ASSERT_TRUE(controller->apply(draft).passed());
    EXPECT_EQ(controller->listener_hotkey_text(), Hotkey::parse("k"));
}

// The engine's lines and the requests of the other threads pass the gate until it is closed;
// the termination handler may outlive the controller.
TEST_F(ControllerTest, NothingPassesTheClosedGate) {
    store([](ClickerConfig&) {});
    start();
    const std::function<void()> close_request = controller->close_request();
    controller->request_show();
    close_request();
    EXPECT_TRUE(controller->toggle());
    EXPECT_THAT(events.seen(), ElementsAre("[show requested]", "[close requested]", "Autoclicker enabled"));

    controller->close_gate();
    events.clear();
    controller->request_show();
    close_request();
    controller->stop();
    EXPECT_FALSE(controller->running());
    controller.reset();
    close_request();
    EXPECT_TRUE(events.seen().empty());
}

}  // namespace
}  // namespace vorselplimm
