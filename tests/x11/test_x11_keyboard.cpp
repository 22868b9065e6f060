// The X11 keyboard listener against a real X server, with xdotool as the client that types.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/platform/keyboard.h"

#include "support/listener_contract.h"

namespace {

using namespace std::chrono_literals;
using vorselplimm::platform::KeyEvent;
using vorselplimm::platform::NamedKey;
using Clock = std::chrono::steady_clock;

struct Report {
    bool press;
    KeyEvent key;
    Clock::time_point at;
};

class Recorder {
public:
    void add(bool press, const KeyEvent& key) {
        {
            std::lock_guard guard(_lock);
            _reports.push_back({press, key, Clock::now()});
        }
        _changed.notify_all();
    }
    // Waits until `releases` releases have arrived.
    bool wait_for_releases(std::size_t releases, std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock guard(_lock);
        return _changed.wait_for(guard, limit, [&] {
            return static_cast<std::size_t>(std::count_if(_reports.begin(), _reports.end(),
                                                          [](const Report& r) { return !r.press; })) >=
                   releases;
        });
    }
    // Waits until, of the reports after the first `from`, at least `presses` are presses and at
    // least `releases` releases. Counted from a point, because xdotool's sequences are not one
    // release per press (it releases a modifier twice when it types a key with it): a total of
    // releases runs ahead of the presses still on their way.
    bool wait_for(std::size_t from, std::size_t presses, std::size_t releases,
                  std::chrono::milliseconds limit = 5000ms) {
        std::unique_lock guard(_lock);
        return _changed.wait_for(guard, limit, [&] {
            std::size_t p = 0, r = 0;
            for (std::size_t i = from; i < _reports.size(); ++i) (_reports[i].press ? p : r) += 1;
            return p >= presses && r >= releases;
        });
    }
    std::size_t size() {
        std::lock_guard guard(_lock);
        return _reports.size();
    }
    std::vector<Report> reports() {
        std::lock_guard guard(_lock);
        return _reports;
    }
    std::vector<KeyEvent> presses() {
        std::vector<KeyEvent> out;
        for (const auto& r : reports()) {
            if (r.press) out.push_back(r.key);
        }
        return out;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Report> _reports;
};

std::string describe(const KeyEvent& key) {
    if (key.named) return "named(" + std::to_string(static_cast<int>(*key.named)) + ")";
    std::string out = "ordinary(";
    if (key.character) {
        for (unsigned char c : *key.character) out += std::to_string(c) + " ";
    } else {
        out += "-";
    }
    out += ", vk " + (key.vk ? std::to_string(*key.vk) : std::string("-")) + ")";
    return out;
}

std::string describe(const std::vector<KeyEvent>& keys) {
    std::string out;
    for (const auto& k : keys) out += describe(k) + " ";
    return out;
}

int xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

class X11Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X server; scripts/test starts Xvfb";
        listener = vorselplimm::platform::make_keyboard_listener(
            [this](const KeyEvent& k) { recorder.add(true, k); },
            [this](const KeyEvent& k) { recorder.add(false, k); });
        listener->start();
    }
    void TearDown() override {
        if (listener) listener->stop();
    }

    Recorder recorder;
    std::unique_ptr<vorselplimm::platform::KeyboardListener> listener;
};

KeyEvent named(NamedKey k) { return KeyEvent::named_key(k); }
KeyEvent ordinary(std::string c, int vk) { return KeyEvent::ordinary(std::move(c), vk); }

TEST_F(X11Keyboard, ReportsKeysAsTheKeyModelNamesThem) {
    struct Case {
        const char* keys;  // xdotool key arguments
        std::vector<KeyEvent> presses;
    };
    const std::vector<Case> cases = {
        {"F8", {named(NamedKey::F8)}},
        {"F12", {named(NamedKey::F12)}},
        {"ctrl+a", {named(NamedKey::CtrlL), ordinary("\x01", 'A')}},
        {"shift+a", {named(NamedKey::ShiftL), ordinary("A", 'A')}},
        {"a", {ordinary("a", 'A')}},
        {"1", {ordinary("1", '1')}},
        {"backslash", {ordinary("\\", 220)}},
        {"semicolon", {ordinary(";", 186)}},
        {"shift+semicolon", {named(NamedKey::ShiftL), ordinary(":", 186)}},
        {"Control_L", {named(NamedKey::CtrlL)}},
        // xdotool holds the left key of a modifier while it types the right one.
        {"Control_R", {named(NamedKey::CtrlL), named(NamedKey::CtrlR)}},
        {"Alt_L", {named(NamedKey::AltL)}},
        {"Shift_R", {named(NamedKey::ShiftL), named(NamedKey::ShiftR)}},
        {"Escape", {named(NamedKey::Esc)}},
        {"Tab", {named(NamedKey::Tab)}},
        {"space", {named(NamedKey::Space)}},
        {"Return", {named(NamedKey::Enter)}},
        {"KP_Enter", {named(NamedKey::Enter)}},
        {"Home", {named(NamedKey::Home)}},
        {"Left", {named(NamedKey::Left)}},
        // Twice, so the lock is off again for the cases that follow.
        {"Caps_Lock Caps_Lock", {named(NamedKey::CapsLock), named(NamedKey::CapsLock)}},
    };
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        const std::size_t from = recorder.size();
        ASSERT_EQ(xdotool(std::string("key ") + c.keys), 0);
        seen += c.presses.size();
        // Every press of the case, and a release for each: the keys are up again before the next
        // case, and whatever came before this case's presses has been reported.
        ASSERT_TRUE(recorder.wait_for(from, c.presses.size(), c.presses.size()))
            << "not every press and release arrived";
        auto all = recorder.presses();
        ASSERT_EQ(all.size(), seen) << "a stray press: " << describe(all);
        std::vector<KeyEvent> got(all.end() - static_cast<std::ptrdiff_t>(c.presses.size()), all.end());
        EXPECT_EQ(describe(got), describe(c.presses));
    }
}

TEST_F(X11Keyboard, ControlLetterIsNamedByItsLetter) {
    ASSERT_EQ(xdotool("key ctrl+a"), 0);
    ASSERT_TRUE(recorder.wait_for_releases(2));
    const auto presses = recorder.presses();
    ASSERT_EQ(presses.size(), 2u);
    const vorselplimm::hotkeys::Modifiers held{vorselplimm::hotkeys::Modifier::Ctrl};
    EXPECT_EQ(vorselplimm::hotkeys::_extract_main_key_name(presses[1]), "a");
    EXPECT_EQ(vorselplimm::hotkeys::_format_combo(presses[1], held), "ctrl+a");
    EXPECT_TRUE(vorselplimm::hotkeys::_matches_configured_hotkey(presses[1], "ctrl+a", held));
}

// The core keyboard's auto-repeat delay and interval, from the server (defined at the end, away
// from the macros of the X headers).
std::pair<std::chrono::milliseconds, std::chrono::milliseconds> server_repeat_rate();

TEST_F(X11Keyboard, HeldKeyRepeatsAtTheServersRate) {
    const auto [delay, interval] = server_repeat_rate();
    ASSERT_GT(interval.count(), 0);
    ASSERT_LT(delay, 1000ms) << "the hold below would be too short to see repeats";

    ASSERT_EQ(std::system("xdotool keydown a && sleep 1.2 && xdotool keyup a"), 0);
    ASSERT_TRUE(recorder.wait_for_releases(1));

    std::vector<Clock::time_point> presses;
    std::size_t releases = 0;
    for (const auto& r : recorder.reports()) {
        if (r.press) {
            EXPECT_EQ(describe(r.key), describe(ordinary("a", 'A')));
            presses.push_back(r.at);
        } else {
            ++releases;
        }
    }
    EXPECT_EQ(releases, 1u);
    ASSERT_GE(presses.size(), 3u) << "a held key must arrive as repeated presses";

    // Never sooner than the server's delay and rate, at which the listener repeats a held key
    // itself. A busy machine only makes the repeats later, so how much later is not bounded here.
    EXPECT_GE(presses[1] - presses[0], delay * 8 / 10);
    std::vector<Clock::duration> gaps;
    for (std::size_t i = 2; i < presses.size(); ++i) gaps.push_back(presses[i] - presses[i - 1]);
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[gaps.size() / 2], interval / 2);
}

TEST_F(X11Keyboard, HeldModifierDoesNotRepeat) {
    ASSERT_EQ(std::system("xdotool keydown Control_L && sleep 1.0 && xdotool keyup Control_L"), 0);
    ASSERT_TRUE(recorder.wait_for_releases(1));
    EXPECT_EQ(describe(recorder.presses()), describe(std::vector<KeyEvent>{named(NamedKey::CtrlL)}));
}

TEST_F(X11Keyboard, StopIsPromptIdempotentAndEndsReports) {
    const auto before = Clock::now();
    listener->stop();
    EXPECT_LT(Clock::now() - before, 500ms);
    listener->stop();
    ASSERT_EQ(xdotool("key F8"), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(recorder.reports().empty());
    EXPECT_THROW(listener->start(), std::exception) << "a stopped listener is never restarted";
}

// A callback may stop and destroy its own listener (support/listener_contract.h).
TEST(X11KeyboardStop, FromInsideItsOwnCallbackThenDestroyedThere) {
    vp_test::expect_stop_from_inside_own_callback([] { ASSERT_EQ(xdotool("key a b c"), 0); },
                                                  [] { ASSERT_EQ(xdotool("key d"), 0); });
}

TEST(X11KeyboardStart, WithoutDisplayFailsClearly) {
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved != nullptr ? saved : "";
    ::unsetenv("DISPLAY");
    auto listener =
        vorselplimm::platform::make_keyboard_listener([](const KeyEvent&) {}, [](const KeyEvent&) {});
    try {
        listener->start();
        ADD_FAILURE() << "started without a display";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("X11 session"), std::string::npos) << e.what();
    }
    listener->stop();
    listener->stop();
    if (saved != nullptr) ::setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "support/x11.h"

namespace {

[[maybe_unused]] const bool hold_server = vp_test::hold_x_server();

std::pair<std::chrono::milliseconds, std::chrono::milliseconds> server_repeat_rate() {
    Display* display = XOpenDisplay(nullptr);
    unsigned delay = 0, interval = 0;
    if (display != nullptr) {
        XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval);
        XCloseDisplay(display);
    }
    return {std::chrono::milliseconds(delay), std::chrono::milliseconds(interval)};
}

}  // namespace
