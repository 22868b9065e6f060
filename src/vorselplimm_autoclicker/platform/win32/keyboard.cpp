// System-wide keyboard listener on a low-level keyboard hook.
//
// Windows silently removes a low-level hook whose procedure is slow, so the hook procedure only
// copies the raw report into a queue. A worker thread turns each report into a KeyEvent and calls
// the callbacks, which therefore never run inside the hook. Nothing here records or prints what
// was typed.
//
// Even so a busy system (a game that takes every core) can keep the hook thread from answering in
// time, and Windows then removes the hook without telling anyone: the hotkey goes dead. So the
// hook thread runs at a high priority, and a watchdog on it puts the hook back when input arrived
// that the hook did not see.
#include "vorselplimm_autoclicker/platform/keyboard.h"
#include "vorselplimm_autoclicker/platform/timing.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/traced_error.h"
#include "vorselplimm_autoclicker/platform/win32/keyboard_seam.h"
#include "vorselplimm_autoclicker/platform/win32/wide.h"

namespace vorselplimm::platform {
namespace {

// Leaves the kernel's keyboard state (and so a dead key pending in another window) untouched.
constexpr UINT TO_UNICODE_KEEP_STATE = 0x4;

// The watchdog looks every WATCH_STEP_MS; input (keys or the mouse: the system keeps one time for
// both) that came after the hook's last report, once the hook has been silent for MISSED_AFTER_MS,
// makes it put the hook in anew. Mouse input alone does that too, at most once a second, which
// costs a hook installed and one removed, nothing more. A key held down (auto-repeat) keeps the
// input time moving, so the test is on the hook's silence, not on the input's age.
constexpr UINT WATCH_STEP_MS = 500;
constexpr DWORD MISSED_AFTER_MS = 1000;

constexpr const char* HOOK_PUT_BACK_LINE =
    "Windows had removed the hotkey's keyboard hook (the system was too busy to wait for it): put it "
    "back, the hotkey works again";

// A thread message of the test seam: remove the hook if a drop was asked for in this process
// (anyone may post a thread message; only the process's own request counts).
constexpr UINT WM_DROP_HOOK_FOR_TEST = WM_APP + 0x56;

std::mutex g_hook_threads_lock;  // also guards the drop requests below
std::condition_variable g_hook_dropped;
std::vector<DWORD> g_hook_threads;  // the hook threads that run now
long g_drop_requests = 0;
long g_drops_done = 0;
std::atomic<long> g_hook_installs{0};

struct RawKey {
    DWORD vk;
    DWORD scan;
    bool down;
};

std::optional<NamedKey> named_key_for(DWORD vk) {
    if (vk >= VK_F1 && vk <= VK_F12)
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F1) + (vk - VK_F1));
    if (vk >= VK_F13 && vk <= VK_F24)
        return static_cast<NamedKey>(static_cast<int>(NamedKey::F13) + (vk - VK_F13));
    switch (vk) {
        case VK_ESCAPE: return NamedKey::Esc;
        case VK_TAB: return NamedKey::Tab;
        case VK_SPACE: return NamedKey::Space;
        case VK_RETURN: return NamedKey::Enter;
        case VK_CAPITAL: return NamedKey::CapsLock;
        case VK_CONTROL: return NamedKey::Ctrl;
        case VK_LCONTROL: return NamedKey::CtrlL;
        case VK_RCONTROL: return NamedKey::CtrlR;
        case VK_MENU: return NamedKey::Alt;
        case VK_LMENU: return NamedKey::AltL;
        case VK_RMENU: return NamedKey::AltR;
        case VK_SHIFT: return NamedKey::Shift;
        case VK_LSHIFT: return NamedKey::ShiftL;
        case VK_RSHIFT: return NamedKey::ShiftR;
        case VK_BACK: return NamedKey::Backspace;
        case VK_DELETE: return NamedKey::Delete;
        case VK_INSERT: return NamedKey::Insert;
        case VK_HOME: return NamedKey::Home;
        case VK_END: return NamedKey::End;
        case VK_PRIOR: return NamedKey::PageUp;
        case VK_NEXT: return NamedKey::PageDown;
        case VK_LEFT: return NamedKey::Left;
        case VK_RIGHT: return NamedKey::Right;
        case VK_UP: return NamedKey::Up;
        case VK_DOWN: return NamedKey::Down;
        case VK_LWIN: return NamedKey::CmdL;
        case VK_RWIN: return NamedKey::CmdR;
        case VK_APPS: return NamedKey::Menu;
        case VK_NUMLOCK: return NamedKey::NumLock;
        case VK_SCROLL: return NamedKey::ScrollLock;
        case VK_SNAPSHOT: return NamedKey::PrintScreen;
        case VK_PAUSE: return NamedKey::Pause;
        case VK_MEDIA_PLAY_PAUSE: return NamedKey::MediaPlayPause;
        case VK_MEDIA_NEXT_TRACK: return NamedKey::MediaNext;
        case VK_MEDIA_PREV_TRACK: return NamedKey::MediaPrevious;
        case VK_VOLUME_UP: return NamedKey::VolumeUp;
        case VK_VOLUME_DOWN: return NamedKey::VolumeDown;
        case VK_VOLUME_MUTE: return NamedKey::VolumeMute;
        // Keys that type nothing and have no name of their own.
        case VK_CANCEL:
        case VK_CLEAR:
        case VK_SELECT:
        case VK_PRINT:
        case VK_EXECUTE:
        case VK_HELP:
        case VK_SLEEP:
        case VK_MEDIA_STOP:
        case VK_LAUNCH_MAIL:
        case VK_LAUNCH_MEDIA_SELECT:
        case VK_LAUNCH_APP1:
        case VK_LAUNCH_APP2:
        case VK_ATTN:
        case VK_CRSEL:
        case VK_EXSEL:
        case VK_EREOF:
        case VK_PLAY:
        case VK_ZOOM:
        case VK_PA1: return NamedKey::Other;
        default: break;
    }
    if (vk >= VK_BROWSER_BACK && vk <= VK_BROWSER_HOME) return NamedKey::Other;
    return std::nullopt;
}

// The modifier keys held as the reports arrive, kept from the reports themselves: inside and
// right after a low-level hook GetKeyboardState is not yet up to date.
class ModifierState {
public:
    void seed_from_system() {
        for (DWORD vk : {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU})
            _down[vk] = (::GetAsyncKeyState(static_cast<int>(vk)) & 0x8000) != 0;
        _caps_on = (::GetKeyState(VK_CAPITAL) & 1) != 0;
    }

    void update(const RawKey& key) {
        if (key.vk == VK_CAPITAL && key.down && !_down[VK_CAPITAL]) _caps_on = !_caps_on;
        if (key.vk < _down.size()) _down[key.vk] = key.down;
    }

    void fill(std::array<BYTE, 256>& state) const {
        state.fill(0);
        auto pair = [&](DWORD generic, DWORD left, DWORD right) {
            const bool l = _down[left], r = _down[right], g = _down[generic];
            if (l) state[left] = 0x80;
            if (r) state[right] = 0x80;
            if (l || r || g) state[generic] = 0x80;
        };
        pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
        pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
        pair(VK_MENU, VK_LMENU, VK_RMENU);
        if (_caps_on) state[VK_CAPITAL] = 0x01;
    }

private:
    std::array<bool, 256> _down{};
    bool _caps_on = false;
};

// The layout of the window the user types into, so that the character matches what they see.
HKL current_layout() {
    HWND foreground = ::GetForegroundWindow();
    const DWORD thread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    return ::GetKeyboardLayout(thread);
}

KeyEvent translate(const RawKey& key, const ModifierState& modifiers) {
    if (auto named = named_key_for(key.vk)) return KeyEvent::named_key(*named);

    // A character typed by an input method or on-screen keyboard arrives as VK_PACKET with the
    // UTF-16 unit in the scan code; a surrogate half on its own types nothing yet.
    if (key.vk == VK_PACKET) {
        const wchar_t unit = static_cast<wchar_t>(key.scan & 0xFFFF);
        if (unit >= 0xD800 && unit <= 0xDFFF) return KeyEvent::ordinary(std::nullopt);
        return KeyEvent::ordinary(win32::to_utf8(std::wstring_view(&unit, 1)));
    }

    std::array<BYTE, 256> state;
    modifiers.fill(state);
    std::array<wchar_t, 8> buffer{};
    const int n = ::ToUnicodeEx(key.vk, key.scan, state.data(), buffer.data(),
                                static_cast<int>(buffer.size()), TO_UNICODE_KEEP_STATE, current_layout());
    std::optional<std::string> character;
    // A negative count is a dead key: it types nothing by itself.
    if (n > 0) character = win32::to_utf8(std::wstring_view(buffer.data(), static_cast<std::size_t>(n)));
    return KeyEvent::ordinary(std::move(character), static_cast<int>(key.vk));
}

// What the worker thread works with: the queue the hook fills and the callbacks. The worker holds
// it by shared ownership, so a callback that stops and destroys its listener leaves the worker
// something alive to finish with.
struct ListenerCore {
    KeyCallback on_press;
    KeyCallback on_release;
    std::function<void(const std::string&)> notice;

    std::mutex queue_lock;
    std::condition_variable queue_ready;
    std::deque<RawKey> queue;
    bool queue_closed = false;
    bool hook_put_back = false;  // a notice for the worker, which tells it outside the hook thread

    void tell_hook_put_back() {
        {
            std::lock_guard q(queue_lock);
            if (queue_closed) return;
            hook_put_back = true;
        }
        queue_ready.notify_one();
    }

    void enqueue(const RawKey& key) {
        {
            std::lock_guard q(queue_lock);
            if (queue_closed) return;
            queue.push_back(key);
        }
        queue_ready.notify_one();
    }

    void close() {
        {
            std::lock_guard q(queue_lock);
            queue_closed = true;
            queue.clear();
        }
        queue_ready.notify_all();
    }

    void worker_main() {
        // A hotkey's way to the window passes through this thread and the hook's.
        prefer_prompt_wakeups();
        ModifierState modifiers;
        modifiers.seed_from_system();
        for (;;) {
            RawKey key;
            bool put_back = false;
            {
                std::unique_lock q(queue_lock);
                queue_ready.wait(q, [this] { return queue_closed || !queue.empty() || hook_put_back; });
                if (queue_closed) return;
                put_back = std::exchange(hook_put_back, false);
                if (!put_back) {
                    key = queue.front();
                    queue.pop_front();
                }
            }
            if (put_back) {
                try {
                    if (notice) notice(HOOK_PUT_BACK_LINE);
                } catch (...) {
                }
                continue;
            }
            // The character reflects the modifiers held before this report.
            const KeyEvent event = translate(key, modifiers);
            modifiers.update(key);
            try {
                (key.down ? on_press : on_release)(event);
            } catch (...) {
                // The callbacks handle their own failures; one that escapes must not end the
                // listener (nor the process, as an exception leaving a thread would).
            }
        }
    }
};

class Win32KeyboardListener final : public KeyboardListener {
public:
    Win32KeyboardListener(KeyCallback on_press, KeyCallback on_release)
        : _core(std::make_shared<ListenerCore>()) {
        _core->on_press = std::move(on_press);
        _core->on_release = std::move(on_release);
    }
    ~Win32KeyboardListener() override { stop(); }

    void set_notice_callback(std::function<void(const std::string&)> notice) override {
        std::lock_guard lock(_control_lock);
        if (!_started) _core->notice = std::move(notice);
    }

    void start() override {
        std::lock_guard lock(_control_lock);
        if (_started) return;

        std::promise<DWORD> installed;
        auto result = installed.get_future();
        _hook_thread = std::thread([this, &installed] { _hook_thread_main(installed); });
        const DWORD error = result.get();
        if (error != ERROR_SUCCESS) {
            _hook_thread.join();
            throw_system(win32::error_code_of(error), "cannot install the low-level keyboard hook");
        }
        _worker = std::thread([core = _core] { core->worker_main(); });
        _started = true;
    }

    void stop() override {
        std::lock_guard lock(_control_lock);
        if (!_started || _stopped) {
            _stopped = true;
            return;
        }
        _stopped = true;

        // The thread's queue exists before the hook is installed, so the post only fails while
        // the system is short of resources: retry until it lands or the thread has ended anyway.
        while (!_hook_thread_done.load() && !::PostThreadMessageW(_hook_thread_id, WM_QUIT, 0, 0))
            ::Sleep(10);
        _hook_thread.join();

        _core->close();
        // A callback that stops its own listener cannot wait for itself, and may destroy the
        // listener next: its thread ends on its own share of the core once the callback returns.
        if (_worker.get_id() == std::this_thread::get_id())
            _worker.detach();
        else
            _worker.join();
    }

private:
    static LRESULT CALLBACK _hook_proc(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION && _current != nullptr) {
            const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
            const bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
            _current->enqueue(RawKey{info->vkCode, info->scanCode, down});
            _last_seen = ::GetTickCount();
        }
        return ::CallNextHookEx(nullptr, code, message, data);
    }

    static HHOOK _install_hook() {
        g_hook_installs.fetch_add(1);
        return ::SetWindowsHookExW(WH_KEYBOARD_LL, &_hook_proc, ::GetModuleHandleW(nullptr), 0);
    }

    // On the hook thread, every WATCH_STEP_MS. Input that the hook has not reported while it has
    // been silent long enough means the hook may be gone: a new one goes in first and
    // the old one comes out after, so no key falls between the two. The old one's removal fails
    // when Windows had removed it already; only that is told.
    void _watch(HHOOK& hook) {
        LASTINPUTINFO input{};
        input.cbSize = sizeof input;
        if (!::GetLastInputInfo(&input)) return;
        const DWORD now = ::GetTickCount();
        const bool unseen = static_cast<LONG>(input.dwTime - _last_seen) > 0;
        if (!unseen || now - _last_seen < MISSED_AFTER_MS) return;
        HHOOK fresh = _install_hook();
        if (fresh == nullptr) return;  // tried again at the next look
        const bool was_removed = !::UnhookWindowsHookEx(hook);
        hook = fresh;
        _last_seen = now;  // this input is dealt with
        if (was_removed) _core->tell_hook_put_back();
    }

    void _hook_thread_main(std::promise<DWORD>& installed) {
        MSG msg;
        // Creates this thread's message queue, so that the WM_QUIT of stop() can always be posted.
        ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        _hook_thread_id = ::GetCurrentThreadId();
        // The system waits for the hook procedure on every key of the desktop: run it promptly.
        prefer_prompt_wakeups();
        _current = _core.get();  // stop() joins this thread before the listener lets go of the core
        // The hook's calls must be answered within LowLevelHooksTimeout however busy the system
        // is. The thread waits in GetMessage and the hook procedure only queues, so the priority
        // takes nothing from anyone.
        ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);

        HHOOK hook = _install_hook();
        if (hook == nullptr) {
            const DWORD error = ::GetLastError();
            _hook_thread_done = true;
            installed.set_value(error != ERROR_SUCCESS ? error : ERROR_HOOK_NOT_INSTALLED);
            return;
        }
        installed.set_value(ERROR_SUCCESS);  // `installed` is gone after this line
        _last_seen = ::GetTickCount();
        const UINT_PTR timer = ::SetTimer(nullptr, 0, WATCH_STEP_MS, nullptr);
        long drops_seen = 0;
        {
            std::lock_guard guard(g_hook_threads_lock);
            g_hook_threads.push_back(_hook_thread_id);
            drops_seen = g_drop_requests;
        }

        // The hook procedure runs inside this loop; it ends on WM_QUIT (or a failed GetMessage).
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (msg.hwnd == nullptr && msg.message == WM_TIMER && msg.wParam == timer) {
                _watch(hook);
            } else if (msg.hwnd == nullptr && msg.message == WM_DROP_HOOK_FOR_TEST) {
                std::lock_guard guard(g_hook_threads_lock);
                if (drops_seen != g_drop_requests) {
                    drops_seen = g_drop_requests;
                    ::UnhookWindowsHookEx(hook);  // and forget nothing, as Windows does
                    ++g_drops_done;
                    g_hook_dropped.notify_all();
                }
            } else {
                ::DispatchMessageW(&msg);
            }
        }
        {
            std::lock_guard guard(g_hook_threads_lock);
            std::erase(g_hook_threads, _hook_thread_id);
        }
        if (timer != 0) ::KillTimer(nullptr, timer);
        ::UnhookWindowsHookEx(hook);
        _current = nullptr;
        _hook_thread_done = true;
    }

    static thread_local ListenerCore* _current;
    static thread_local DWORD _last_seen;  // tick of the hook's last report

    std::shared_ptr<ListenerCore> _core;

    std::mutex _control_lock;
    bool _started = false;
    bool _stopped = false;
    std::thread _hook_thread;
    std::thread _worker;
    DWORD _hook_thread_id = 0;
    std::atomic<bool> _hook_thread_done{false};
};

thread_local ListenerCore* Win32KeyboardListener::_current = nullptr;
thread_local DWORD Win32KeyboardListener::_last_seen = 0;

}  // namespace

long win32::keyboard_hook_installs() { return g_hook_installs.load(); }

int win32::drop_keyboard_hooks_behind_their_back() {
    std::unique_lock guard(g_hook_threads_lock);
    ++g_drop_requests;
    const long before = g_drops_done;
    long posted = 0;
    for (DWORD thread : g_hook_threads)
        if (::PostThreadMessageW(thread, WM_DROP_HOOK_FOR_TEST, 0, 0)) ++posted;
    g_hook_dropped.wait_for(guard, std::chrono::seconds(10), [&] { return g_drops_done - before >= posted; });
    return static_cast<int>(g_drops_done - before);
}

std::unique_ptr<KeyboardListener> make_keyboard_listener(KeyCallback on_press, KeyCallback on_release) {
    return std::make_unique<Win32KeyboardListener>(std::move(on_press), std::move(on_release));
}

}  // namespace vorselplimm::platform
