#pragma once
// The engine: a worker thread that clicks at the attack interval and eats at the eat interval.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorselplimm_autoclicker/clicker_config.h"
#include "vorselplimm_autoclicker/directions.h"
#include "vorselplimm_autoclicker/platform/mouse.h"
#include "vorselplimm_autoclicker/platform/timing.h"

namespace vorselplimm {

class VorselPlimmClicker {
public:
    using LogCallback = std::function<void(const std::string&)>;
    // Called on the worker, after its last step, when the worker ended on its own (an error)
    // rather than by stop().
    using EndedCallback = std::function<void()>;
    // Called when focus_out_of_reach() may have changed, on the worker (or on the thread that
    // starts or stops the engine); the receiver asks focus_out_of_reach() for the answer.
    using ReachCallback = std::function<void()>;

    // Steps for a look direction name: trimmed, lower-cased, looked up; "right" when unknown.
    static std::pair<int, int> direction_steps(std::string_view look_direction);

    static constexpr double CLICK_PRESS_SECONDS = 0.015;
    static constexpr double HOLD_CHECK_SECONDS = 0.02;
    static constexpr double AFTER_RELEASE_SECONDS = 0.05;
    static constexpr double STOP_WAIT_SECONDS = 1.0;

    // Every time the engine reads and every wait it makes go through `clock`.
    explicit VorselPlimmClicker(
        LogCallback log_callback,
        std::shared_ptr<platform::Mouse> mouse = nullptr,   // nullptr: platform::make_mouse()
        std::shared_ptr<platform::Clock> clock = nullptr);  // nullptr: platform::system_clock()
    ~VorselPlimmClicker();
    VorselPlimmClicker(const VorselPlimmClicker&) = delete;
    VorselPlimmClicker& operator=(const VorselPlimmClicker&) = delete;

    bool running() const;
    void update_config(const ClickerConfig& new_config);
    bool start();
    bool stop();
    bool toggle();

    void set_ended_callback(EndedCallback callback);
    void set_reach_callback(ReachCallback callback);

    // Whether the running worker holds its presses back because the window in front belongs to
    // a program of higher rights (platform::Mouse::focus_out_of_reach); false while off.
    bool focus_out_of_reach() const;

    static constexpr const char* OUT_OF_REACH_LINE =
        "Window in front runs as administrator: Windows keeps clicks and hotkeys from it, so clicks "
        "are held back. Start Plimm Control as administrator too";
    static constexpr const char* BACK_IN_REACH_LINE = "Window in front accepts clicks again: clicks resumed";

    struct State;  // shared with the workers, so an abandoned worker never touches a destroyed engine

private:
    std::shared_ptr<State> _state;
};

}  // namespace vorselplimm
