// The low-level-hook keyboard listener, fed by keys injected with SendInput on Wine's desktop.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vorselplimm_autoclicker/platform/keyboard.h"
#include "vorselplimm_autoclicker/platform/win32/keyboard_seam.h"

#include "support/listener_contract.h"

using namespace vorselplimm::platform;
using namespace std::chrono_literals;

namespace vorselplimm::platform {
// For readable failures.
void PrintTo(const KeyEvent& e, std::ostream* os) {
    if (e.named) {
        *os << "named(" << static_cast<int>(*e.named) << ")";
        return;
    }
    *os << "ordinary(";
    if (e.character) {
        for (unsigned char c : *e.character) *os << "\\x" << std::hex << static_cast<int>(c) << std::dec;
    } else {
        *os << "no char";
    }
    *os << ", vk " << (e.vk ? std::to_string(*e.vk) : "none") << ")";
}
}  // namespace vorselplimm::platform

namespace {

struct Report {
    bool press;
    KeyEvent key;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) {
    *os << (r.press ? "press " : "release ");
    PrintTo(r.key, os);
}

Report press(KeyEvent k) { return {true, std::move(k)}; }
Report release(KeyEvent k) { return {false, std::move(k)}; }
KeyEvent named(NamedKey k) { return KeyEvent::named_key(k); }
KeyEvent typed(std::string c, int vk) { return KeyEvent::ordinary(std::move(c), vk); }

class Recorder {
public:
    KeyCallback on(bool is_press) {
        return [this, is_press](const KeyEvent& key) {
            std::lock_guard lock(_lock);
            _reports.push_back({is_press, key});
            _changed.notify_all();
        };
    }
    std::vector<Report> wait_for(std::size_t n) {
        std::unique_lock lock(_lock);
        _changed.wait_for(lock, 10s, [&] { return _reports.size() >= n; });
        return _reports;
    }
    std::vector<Report> take(std::size_t n) {
        auto all = wait_for(n);
        std::lock_guard lock(_lock);
        _reports.clear();
        return all;
    }
    std::size_t count() {
        std::lock_guard lock(_lock);
        return _reports.size();
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Report> _reports;
};

// One SendInput call per list, so the keys arrive as typed at once.
struct Stroke {
    WORD vk;
    bool up;
};
void inject(std::initializer_list<Stroke> strokes) {
    std::vector<INPUT> inputs;
    for (const auto& s : strokes) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = s.vk;
        in.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(s.vk, MAPVK_VK_TO_VSC));
        in.ki.dwFlags = s.up ? KEYEVENTF_KEYUP : 0;
        if (s.vk == VK_RCONTROL || s.vk == VK_RMENU) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        inputs.push_back(in);
    }
    ASSERT_EQ(::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}
Stroke down(WORD vk) { return {vk, false}; }
Stroke up(WORD vk) { return {vk, true}; }

class Win32Keyboard : public ::testing::Test {
protected:
    void SetUp() override {
        listener = make_keyboard_listener(recorder.on(true), recorder.on(false));
        listener->start();
    }
    void TearDown() override { listener->stop(); }

    Recorder recorder;
    std::unique_ptr<KeyboardListener> listener;
};

TEST_F(Win32Keyboard, KeysArriveAsTheKeyModelExpects) {
    struct Case {
        const char* what;
        std::initializer_list<Stroke> strokes;
        std::vector<Report> expected;
    };
    const Case cases[] = {
        {"F8", {down(VK_F8), up(VK_F8)}, {press(named(NamedKey::F8)), release(named(NamedKey::F8))}},
        {"plain a", {down('A'), up('A')}, {press(typed("a", 'A')), release(typed("a", 'A'))}},
        {"Ctrl+A types U+0001",
         {down(VK_LCONTROL), down('A'), up('A'), up(VK_LCONTROL)},
         {press(named(NamedKey::CtrlL)), press(typed("\x01", 'A')), release(typed("\x01", 'A')),
          release(named(NamedKey::CtrlL))}},
        {"Shift+A types A",
         {down(VK_LSHIFT), down('A'), up('A'), up(VK_LSHIFT)},
         {press(named(NamedKey::ShiftL)), press(typed("A", 'A')), release(typed("A", 'A')),
          release(named(NamedKey::ShiftL))}},
        {"backslash key",
         {down(VK_OEM_5), up(VK_OEM_5)},
         {press(typed("\\", VK_OEM_5)), release(typed("\\", VK_OEM_5))}},
        {"Shift+1 types !",
         {down(VK_RSHIFT), down('1'), up('1'), up(VK_RSHIFT)},
         {press(named(NamedKey::ShiftR)), press(typed("!", '1')), release(typed("!", '1')),
          release(named(NamedKey::ShiftR))}},
        {"left and right Ctrl",
         {down(VK_LCONTROL), down(VK_RCONTROL), up(VK_RCONTROL), up(VK_LCONTROL)},
         {press(named(NamedKey::CtrlL)), press(named(NamedKey::CtrlR)), release(named(NamedKey::CtrlR)),
          release(named(NamedKey::CtrlL))}},
        {"left and right Alt",
         {down(VK_LMENU), up(VK_LMENU), down(VK_RMENU), up(VK_RMENU)},
         {press(named(NamedKey::AltL)), release(named(NamedKey::AltL)), press(named(NamedKey::AltR)),
          release(named(NamedKey::AltR))}},
        {"named keys that also type",
         {down(VK_SPACE), down(VK_TAB), down(VK_RETURN), down(VK_ESCAPE), up(VK_SPACE)},
         {press(named(NamedKey::Space)), press(named(NamedKey::Tab)), press(named(NamedKey::Enter)),
          press(named(NamedKey::Esc)), release(named(NamedKey::Space))}},
        {"non-character keys",
         {down(VK_F1), down(VK_F12), down(VK_HOME), down(VK_LEFT), down(VK_DELETE)},
         {press(named(NamedKey::F1)), press(named(NamedKey::F12)), press(named(NamedKey::Home)),
          press(named(NamedKey::Left)), press(named(NamedKey::Delete))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        inject(c.strokes);
        EXPECT_EQ(recorder.take(c.expected.size()), c.expected);
    }
    // Let the keys above that were left down go up, so nothing stays held on the desktop.
    inject({up(VK_TAB), up(VK_RETURN), up(VK_ESCAPE), up(VK_F1), up(VK_F12), up(VK_HOME), up(VK_LEFT),
            up(VK_DELETE)});
    recorder.take(8);
}

TEST_F(Win32Keyboard, AutoRepeatArrivesAsFurtherPresses) {
    inject({down(VK_F6), down(VK_F6), down(VK_F6), up(VK_F6)});
    const std::vector<Report> expected = {press(named(NamedKey::F6)), press(named(NamedKey::F6)),
                                          press(named(NamedKey::F6)), release(named(NamedKey::F6))};
    EXPECT_EQ(recorder.take(expected.size()), expected);
}

TEST_F(Win32Keyboard, CapsLockIsNamedAndChangesCase) {
    inject({down(VK_CAPITAL), up(VK_CAPITAL), down('B'), up('B'), down(VK_CAPITAL), up(VK_CAPITAL), down('B'),
            up('B')});
    const std::vector<Report> expected = {
        press(named(NamedKey::CapsLock)), release(named(NamedKey::CapsLock)),
        press(typed("B", 'B')),           release(typed("B", 'B')),
        press(named(NamedKey::CapsLock)), release(named(NamedKey::CapsLock)),
        press(typed("b", 'B')),           release(typed("b", 'B')),
    };
    EXPECT_EQ(recorder.take(expected.size()), expected);
}

TEST_F(Win32Keyboard, StopIsPromptIdempotentAndEndsReports) {
    inject({down(VK_F8), up(VK_F8)});
    ASSERT_EQ(recorder.take(2).size(), 2u);

    const auto begin = std::chrono::steady_clock::now();
    listener->stop();
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
    listener->stop();

    inject({down(VK_F8), up(VK_F8)});
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.count(), 0u);
}

TEST(Win32KeyboardLifetime, StopWithoutStartAndDestroyWhileRunning) {
    Recorder recorder;
    make_keyboard_listener(recorder.on(true), recorder.on(false))->stop();
    {
        auto listener = make_keyboard_listener(recorder.on(true), recorder.on(false));
        listener->start();
    }  // destroyed while running: stops and joins
    inject({down(VK_F8), up(VK_F8)});
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder.count(), 0u);
}

// A callback may stop and destroy its own listener (support/listener_contract.h).
TEST(Win32KeyboardLifetime, StopAndDestroyFromInsideItsOwnCallback) {
    vp_test::expect_stop_from_inside_own_callback(
        [] { inject({down(VK_F8), up(VK_F8), down(VK_F9), up(VK_F9)}); },
        [] { inject({down(VK_F8), up(VK_F8)}); });
}

// Windows removes a low-level hook that misses LowLevelHooksTimeout without a word. The watchdog
// notices input the hook did not report, puts the hook back and says so once, in a line of its
// own; the next key reaches the callbacks again.
class Notices {
public:
    std::function<void(const std::string&)> callback() {
        return [this](const std::string& line) {
            std::lock_guard lock(_lock);
            _lines.push_back(line);
            _changed.notify_all();
        };
    }
    std::vector<std::string> wait_for(std::size_t n) {
        std::unique_lock lock(_lock);
        _changed.wait_for(lock, 15s, [&] { return _lines.size() >= n; });
        return _lines;
    }
    std::vector<std::string> lines() {
        std::lock_guard lock(_lock);
        return _lines;
    }

private:
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<std::string> _lines;
};

// Waits until the watchdog has put a hook in `n` more times than `before` (it does so for input
// the hook did not see, mouse input included).
bool wait_for_installs(long before, long n) {
    const auto until = std::chrono::steady_clock::now() + 15s;
    while (win32::keyboard_hook_installs() < before + n) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A move there and back (Wine drops a move by nothing, which changes no position).
void nudge_mouse() {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = in[1].mi.dwFlags = MOUSEEVENTF_MOVE;
    in[0].mi.dx = 1;
    in[1].mi.dx = -1;
    ASSERT_EQ(::SendInput(2, in, sizeof(INPUT)), 2u);
}

TEST(Win32KeyboardWatchdog, HookRemovedBehindItsBackIsPutBackAndSaidOnce) {
    Recorder recorder;
    Notices notices;
    auto listener = make_keyboard_listener(recorder.on(true), recorder.on(false));
    listener->set_notice_callback(notices.callback());
    listener->start();
    inject({down(VK_F8), up(VK_F8)});
    ASSERT_EQ(recorder.take(2),
              (std::vector<Report>{press(named(NamedKey::F8)), release(named(NamedKey::F8))}));

    ASSERT_EQ(win32::drop_keyboard_hooks_behind_their_back(), 1);
    // The system stamps input in whole milliseconds, and the watchdog looks for input later than
    // the hook's last report: a key in the same millisecond as that report would pass unnoticed
    // until the next input, which this test does not send.
    std::this_thread::sleep_for(20ms);
    inject({down(VK_F7), up(VK_F7)});  // the key that shows the hook is gone: nobody hears it
    const std::vector<std::string> said = notices.wait_for(1);
    ASSERT_EQ(said.size(), 1u) << "the removed hook was not noticed";
    EXPECT_NE(said[0].find("put it back"), std::string::npos) << said[0];

    inject({down(VK_F8), up(VK_F8)});
    EXPECT_EQ(recorder.take(2),
              (std::vector<Report>{press(named(NamedKey::F8)), release(named(NamedKey::F8))}));
    // Once per removal: more input the hook sees, or mouse input it is not there for, says nothing.
    const long installs = win32::keyboard_hook_installs();
    std::this_thread::sleep_for(20ms);  // later than the last key by the millisecond stamps
    nudge_mouse();
    ASSERT_TRUE(wait_for_installs(installs, 1));
    EXPECT_EQ(notices.lines().size(), 1u);
    listener->stop();
}

TEST(Win32KeyboardWatchdog, MouseInputAloneRenewsALiveHookWithoutLosingOrDoublingKeys) {
    Recorder recorder;
    Notices notices;
    auto listener = make_keyboard_listener(recorder.on(true), recorder.on(false));
    listener->set_notice_callback(notices.callback());
    listener->start();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const long installs = win32::keyboard_hook_installs();
        std::this_thread::sleep_for(20ms);  // later than the last key by the millisecond stamps
        nudge_mouse();
        ASSERT_TRUE(wait_for_installs(installs, 1)) << "the watchdog did not look at unseen input";
        inject({down(VK_F9), up(VK_F9)});
        EXPECT_EQ(recorder.take(2),
                  (std::vector<Report>{press(named(NamedKey::F9)), release(named(NamedKey::F9))}));
    }
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(recorder.count(), 0u) << "a key was reported twice";
    EXPECT_TRUE(notices.lines().empty()) << "a live hook was taken for a removed one";
    listener->stop();
}

}  // namespace
