#pragma once
// A scripted keyboard listener for tests of the logic above the platform. The test owns a
// FakeKeyboard and hands its factory to the code under test; every listener made by it reports the
// keys the test scripts, on a thread of the listener's own, as the real backends do.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vorselplimm::platform::fake {

class FakeKeyboardListener;

class FakeKeyboard : public std::enable_shared_from_this<FakeKeyboard> {
public:
    using Factory = std::function<std::unique_ptr<KeyboardListener>(KeyCallback, KeyCallback)>;

    static std::shared_ptr<FakeKeyboard> create();

    // Makes listeners that report to this script. The factory keeps the script alive.
    Factory factory();

    // When set, start() of the next listener throws a std::runtime_error with this text.
    void fail_next_start(std::string message);

    // Reports one key to the current listener's callback on its thread and waits until the callback
    // has returned. False when no listener is running (never started, or stopped).
    bool press(const KeyEvent& key);
    bool release(const KeyEvent& key);
    // press then release.
    bool tap(const KeyEvent& key);
    // Passes a line of the listener's upkeep to the current listener's notice callback, on a
    // thread other than the caller's, and waits until it has returned. False when no listener is
    // running or none was given a notice callback.
    bool notice(const std::string& line);

    int listeners_made() const;
    int start_calls() const;
    int stop_calls() const;
    bool running() const;

    // What a listener's thread works with, held by that thread as well as by its listener, so a
    // callback may stop and destroy its own listener.
    struct Core;

private:
    friend class FakeKeyboardListener;
    FakeKeyboard() = default;
    bool _deliver(const KeyEvent& key, bool is_press);

    mutable std::mutex _lock;
    std::shared_ptr<Core> _current;                        // guarded by _lock
    const FakeKeyboardListener* _current_owner = nullptr;  // guarded by _lock
    std::optional<std::string> _fail_start;
    int _made = 0;
    int _starts = 0;
    int _stops = 0;
};

class FakeKeyboardListener : public KeyboardListener {
public:
    FakeKeyboardListener(std::shared_ptr<FakeKeyboard> script, KeyCallback on_press, KeyCallback on_release);
    ~FakeKeyboardListener() override;

    void start() override;
    void stop() override;
    void set_notice_callback(std::function<void(const std::string&)> notice) override;

private:
    std::shared_ptr<FakeKeyboard> _script;
    std::shared_ptr<FakeKeyboard::Core> _core;
    std::mutex _lock;  // start and stop
    std::thread _thread;
};

}  // namespace vorselplimm::platform::fake
