#pragma once
// A WH_MOUSE_LL hook on a thread of the test's own, keeping the mouse events that carry the
// program's marker: what any other program on the desktop sees of the SendInput mouse.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "vorselplimm_autoclicker/platform/win32/input_marker.h"

namespace vp_test {

using std::chrono::seconds;
using vorselplimm::platform::win32::INJECTED_INPUT_MARKER;

struct Seen {
    WPARAM message;
    POINT pt;
    bool injected;
    bool operator==(const Seen& o) const {
        return message == o.message && pt.x == o.pt.x && pt.y == o.pt.y && injected == o.injected;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{msg 0x" << std::hex << s.message << std::dec << " at " << s.pt.x << "," << s.pt.y
              << (s.injected ? " injected" : "") << "}";
}

// A WH_MOUSE_LL hook on a thread with a message loop, keeping the events that carry the
// program's marker. Events of others (there are none on a test desktop) are counted apart.
class MouseHook {
public:
    MouseHook() {
        std::promise<bool> ready;
        auto installed = ready.get_future();
        _thread = std::thread([this, &ready] {
            MSG msg;
            ::PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
            _thread_id = ::GetCurrentThreadId();
            _current = this;
            HHOOK hook = ::SetWindowsHookExW(WH_MOUSE_LL, &proc, ::GetModuleHandleW(nullptr), 0);
            ready.set_value(hook != nullptr);
            if (!hook) return;
            while (::GetMessageW(&msg, nullptr, 0, 0) > 0) ::DispatchMessageW(&msg);
            ::UnhookWindowsHookEx(hook);
        });
        _ok = installed.get();
    }
    ~MouseHook() {
        if (_ok) ::PostThreadMessageW(_thread_id, WM_QUIT, 0, 0);
        _thread.join();
    }
    bool ok() const { return _ok; }

    // Waits (generously) until `n` marked events have arrived and returns them.
    std::vector<Seen> wait_for(std::size_t n) {
        std::unique_lock lock(_lock);
        _changed.wait_for(lock, seconds(10), [&] { return _marked.size() >= n; });
        return _marked;
    }
    // Waits a little for events that should not come.
    std::vector<Seen> settle() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::lock_guard lock(_lock);
        return _marked;
    }
    void clear() {
        std::lock_guard lock(_lock);
        _marked.clear();
    }
    // Runs once, on the hook's thread, when the next marked event of this kind arrives: while the
    // SendInput that injected it is still waiting for the hook, before the call has returned.
    void during_next(WPARAM message, std::function<void()> action) {
        std::lock_guard lock(_lock);
        _during_message = message;
        _during = std::move(action);
    }

private:
    static LRESULT CALLBACK proc(int code, WPARAM message, LPARAM data) {
        if (code == HC_ACTION) {
            const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
            if (info->dwExtraInfo == INJECTED_INPUT_MARKER) {
                std::function<void()> action;
                {
                    std::lock_guard lock(_current->_lock);
                    _current->_marked.push_back({message, info->pt, (info->flags & LLMHF_INJECTED) != 0});
                    _current->_changed.notify_all();
                    if (_current->_during && _current->_during_message == message)
                        action = std::exchange(_current->_during, {});
                }
                // Outside the lock: the action may inject input, whose hook call comes back here.
                if (action) action();
            }
        }
        return ::CallNextHookEx(nullptr, code, message, data);
    }

    static inline MouseHook* _current = nullptr;
    std::thread _thread;
    DWORD _thread_id = 0;
    bool _ok = false;
    std::mutex _lock;
    std::condition_variable _changed;
    std::vector<Seen> _marked;
    WPARAM _during_message = 0;
    std::function<void()> _during;
};

}  // namespace vp_test
