/*
 * Carries a settings draft through the checks to the engine and then the store, and forwards
 * events from other threads to the window through one shared gate. Applying runs in a fixed order:
 * check, own record, listener hotkey, engine, store; a store failure therefore leaves the earlier
 * steps in force. Two locks split the shared state: the gate's guards the receiver pointer, the
 * other guards the parsed hotkey that the key listener copies.
 */
#include "vorselplimm_autoclicker/controller.h"

#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "vorselplimm_autoclicker/logging_setup.h"

namespace vorselplimm {

// The other threads' way to the window: a lock and the receiver, shared with the engine's
// callbacks and the termination handler, which may outlive the controller (a worker abandoned by
// a stop, a signal during shutdown). Closed, it passes nothing on.
struct Controller::Gate {
    std::mutex lock;
    ControllerEvents* events = nullptr;

    template <typename F>
    void pass(F&& f) {
        // The lock stays held during the call, so close() returns only once a running event has
        // finished, and a receiver must not enter the gate again from inside it.
        std::lock_guard guard(lock);
        if (events) f(*events);
    }
    void close() {
        std::lock_guard guard(lock);
        events = nullptr;
    }
};

Controller::Controller(ConfigManager& config_manager, std::shared_ptr<platform::Mouse> mouse,
                       ControllerEvents& events, std::shared_ptr<platform::Clock> clock)
    : _config_manager(config_manager), _config(config_manager.load()), _gate(std::make_shared<Gate>()) {
    // After the load, before anything can write the file.
    std::error_code exists_error;
    _first_run = !std::filesystem::exists(_config_manager.config_path, exists_error);
    _listener_hotkey_text = hotkeys::Hotkey::parse(_config.hotkey);

    _gate->events = &events;
    // The callbacks capture the shared gate, not the controller, so a worker that outlives the
    // controller still finds a valid lock.
    auto gate = _gate;
    _clicker = std::make_unique<VorselPlimmClicker>(
        [gate](const std::string& text) { gate->pass([&](ControllerEvents& e) { e.log_line(text); }); },
        std::move(mouse), std::move(clock));
    _clicker->set_ended_callback([gate]() { gate->pass([](ControllerEvents& e) { e.worker_ended(); }); });
    _clicker->set_reach_callback([gate]() { gate->pass([](ControllerEvents& e) { e.reach_changed(); }); });
}

Controller::~Controller() {
    // Closing first means that nothing the engine reports while stopping reaches the window.
    close_gate();
    _clicker->stop();
}

CheckedSettings Controller::apply(const SettingsDraft& draft) {
    CheckedSettings checked = check_settings(draft);
    if (!checked.passed()) return checked;
    _config = checked.record;
    {
        // Parsed before locking, so the listener waits only for a move.
        hotkeys::Hotkey parsed = hotkeys::Hotkey::parse(_config.hotkey);
        std::lock_guard lock(_listener_hotkey_lock);
        _listener_hotkey_text = std::move(parsed);
    }
    _clicker->update_config(_config);
    _config_manager.save(_config);
    return checked;
}

CheckedSettings Controller::apply_stored() { return apply(SettingsDraft{_config, {}}); }

ApplyOutcome Controller::apply_settings(const SettingsDraft& draft) {
    try {
        return {apply(draft), std::nullopt};
    } catch (const std::exception& e) {
        log_exception("Failed to apply settings");
        // When the save threw, _config is already the new record; the failure text is what makes
        // applied() false.
        return {CheckedSettings{_config, {}}, std::string(e.what())};
    } catch (...) {
        log_exception("Failed to apply settings");
        return {CheckedSettings{_config, {}}, std::string("Unknown error")};
    }
}

ToggleOutcome Controller::toggle(const SettingsDraft& draft) {
    ToggleOutcome outcome{apply_settings(draft), std::nullopt};
    // A refused draft or a failed save leaves `running` empty and does not toggle the engine.
    if (outcome.settings.applied()) outcome.running = _clicker->toggle();
    return outcome;
}

hotkeys::Hotkey Controller::listener_hotkey_text() const {
    std::lock_guard lock(_listener_hotkey_lock);
    return _listener_hotkey_text;
}

void Controller::take_captured_hotkey(std::string_view combo) {
    hotkeys::Hotkey parsed = hotkeys::Hotkey::parse(combo);
    std::lock_guard lock(_listener_hotkey_lock);
    _listener_hotkey_text = std::move(parsed);
}

void Controller::request_show() {
    _gate->pass([](ControllerEvents& e) { e.show_requested(); });
}

std::function<void()> Controller::close_request() const {
    return [gate = _gate]() { gate->pass([](ControllerEvents& e) { e.close_requested(); }); };
}

void Controller::close_gate() { _gate->close(); }

}  // namespace vorselplimm
