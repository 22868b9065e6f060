#pragma once
// Between the window and the engine, without a widget: the settings store, the settings last
// loaded or applied, the engine, the hotkey the key listener matches, and the gate through which
// the other threads reach the window.
//
// The settings travel one way. At start-up the stored record goes from the store through the
// checks to the engine and back to the store (apply_stored); later the window's form hands over a
// draft, which takes the same way (apply). The key listener matches the hotkey held here, parsed
// once: the stored one, a combo captured since, or the one last applied.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/hotkeys.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm {

// What the controller passes on to the window, from the thread it happens on: the engine's
// worker, the termination watcher, the single-instance server, or the GUI thread itself. The
// receiver carries each to the GUI thread.
class ControllerEvents {
public:
    virtual ~ControllerEvents() = default;
    // A line of the engine's for the Debug Log (it is in the process log already).
    virtual void log_line(const std::string& text) = 0;
    // The engine's worker ended on its own (an error), not through a stop.
    virtual void worker_ended() = 0;
    // Whether the window in front is out of the engine's reach may have changed.
    virtual void reach_changed() = 0;
    // A termination signal asks the window to close, as a close requested by the platform would.
    virtual void close_requested() = 0;
    // A later start of the program asks for the window.
    virtual void show_requested() = 0;
};

// What the window's apply came to: the draft's check and, when the check passed but the store
// failed, what failed (the process log has it with its trace). Applied when both went well.
struct ApplyOutcome {
    CheckedSettings checked;
    std::optional<std::string> failure;
    bool applied() const { return checked.passed() && !failure; }
};

// What the window's Start / Stop came to: the apply it begins with and, when the draft was
// applied, whether the engine runs now.
struct ToggleOutcome {
    ApplyOutcome settings;
    std::optional<bool> running;
};

class Controller {
public:
    // Loads the settings and builds the engine on `mouse` and `clock` (nullptr: the system's).
    // `config_manager` and `events` must outlive the controller; nothing reaches `events` after
    // close_gate() or the controller's end.
    Controller(ConfigManager& config_manager, std::shared_ptr<platform::Mouse> mouse,
               ControllerEvents& events, std::shared_ptr<platform::Clock> clock = nullptr);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // --- the settings (GUI thread)
    ConfigManager& config_manager() const { return _config_manager; }
    // The settings last loaded or applied.
    const ClickerConfig& config() const { return _config; }
    // Whether there was no settings file when the settings were loaded.
    bool first_run() const { return _first_run; }

    // Checks the draft; a draft that passes becomes the applied settings, goes to the engine (which
    // logs its "Config updated" line) and then to the store, and its hotkey is the one the
    // listener matches. A draft that fails changes nothing. Returns the check; throws what the
    // store throws, when the engine holds the new settings already.
    CheckedSettings apply(const SettingsDraft& draft);
    // The stored settings, as loaded, through the same way: at start-up.
    CheckedSettings apply_stored();

    // The window's Apply: apply(), with a failure of the store (or anything else the way throws)
    // written to the process log as "Failed to apply settings" and returned rather than thrown.
    ApplyOutcome apply_settings(const SettingsDraft& draft);

    // --- the hotkey the key listener matches
    // Any thread.
    hotkeys::Hotkey listener_hotkey_text() const;
    // GUI thread: a captured combo matches from the next press on; the settings take it at the
    // next apply.
    void take_captured_hotkey(std::string_view combo);

    // --- the engine (GUI thread)
    VorselPlimmClicker& clicker() { return *_clicker; }
    bool running() const { return _clicker->running(); }
    // True when it has just been started.
    bool toggle() { return _clicker->toggle(); }
    // The window's Start / Stop: the draft is applied first (apply_settings), so that the engine
    // runs with what the form shows, and only a draft that was applied turns the engine on or off.
    ToggleOutcome toggle(const SettingsDraft& draft);
    void stop() { _clicker->stop(); }
    bool focus_out_of_reach() const { return _clicker->focus_out_of_reach(); }

    // --- the gate
    // Any thread: asks the window to show itself.
    void request_show();
    // A termination handler (platform/termination.h) that asks the window to close; it may
    // outlive the controller, and does nothing once the gate is closed.
    std::function<void()> close_request() const;
    // Nothing reaches the window any more: no engine line, no request.
    void close_gate();

private:
    struct Gate;

    ConfigManager& _config_manager;
    ClickerConfig _config;
    bool _first_run = false;
    std::shared_ptr<Gate> _gate;
    std::unique_ptr<VorselPlimmClicker> _clicker;

    // The listener's hotkey, parsed once whenever it changes (GUI thread), copied for each press.
    hotkeys::Hotkey _listener_hotkey_text;  // guarded by _listener_hotkey_lock
    mutable std::mutex _listener_hotkey_lock;
};

}  // namespace vorselplimm
