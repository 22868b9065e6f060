// Stop latency: the time stop() takes to return, with the X11 backend, when it comes during the
// 0.015 s left press, the attack wait, the settle wait after turning away, the hold of the right
// button and the 0.05 s wait after its release. A mouse wrapper tells the benchmark when the
// worker has just made the call that begins the state; stop() follows a few milliseconds later.
//   bench_stop [repetitions]
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_util.h"
#include "vorselplimm_autoclicker/clicker.h"
#include "vorselplimm_autoclicker/platform/mouse.h"

namespace {

using namespace std::chrono_literals;
namespace platform = vorselplimm::platform;

enum class Call { left_down, left_up, right_down, right_up, move };

// The real mouse, with a signal after one kind of call.
class SignallingMouse final : public platform::Mouse {
public:
    explicit SignallingMouse(std::unique_ptr<platform::Mouse> real) : _real(std::move(real)) {}

    void left_down() override { _real->left_down(), seen(Call::left_down); }
    void left_up() override { _real->left_up(), seen(Call::left_up); }
    void right_down() override { _real->right_down(), seen(Call::right_down); }
    void right_up() override { _real->right_up(), seen(Call::right_up); }
    void move_relative(int dx, int dy) override { _real->move_relative(dx, dy), seen(Call::move); }
    bool pointer_over_own_window() override { return _real->pointer_over_own_window(); }

    void arm(Call call) {
        std::lock_guard g(_lock);
        _armed = call;
        _fired = false;
    }
    bool wait_fired(std::chrono::milliseconds timeout) {
        std::unique_lock g(_lock);
        return _changed.wait_for(g, timeout, [&] { return _fired; });
    }

private:
    void seen(Call call) {
        {
            std::lock_guard g(_lock);
            if (_fired || call != _armed) return;
            _fired = true;
        }
        _changed.notify_all();
    }

    std::unique_ptr<platform::Mouse> _real;
    std::mutex _lock;
    std::condition_variable _changed;
    Call _armed = Call::left_down;
    bool _fired = true;
};

struct State {
    const char* name;
    Call after;                      // the call that begins the state
    std::chrono::microseconds into;  // how long after it stop() comes
    bool eat;                        // the state belongs to an eat cycle
};

}  // namespace

int main(int argc, char** argv) {
    const int reps = argc > 1 ? bench::to_number<int>(argv[1]) : 20;
    auto mouse = std::make_shared<SignallingMouse>(platform::make_mouse());

    const State states[] = {
        {"left press (0.015 s)", Call::left_down, 5ms, false},
        {"attack wait (0.75 s)", Call::left_up, 100ms, false},
        {"settle wait (0.15 s)", Call::move, 50ms, true},
        {"hold (3.0 s)", Call::right_down, 500ms, true},
        {"wait after release (0.05 s)", Call::right_up, 10ms, true},
    };
    fmt::print("stop() latency over {} stops per state (X11 backend)\n", reps);
    double worst = 0;
    for (const State& s : states) {
        std::vector<double> latencies;
        for (int i = 0; i < reps; ++i) {
            vorselplimm::VorselPlimmClicker engine([](const std::string&) {}, mouse);
            vorselplimm::ClickerConfig cfg;  // the defaults: 0.75 s attack wait, 0.15 s settle, 3 s hold
            cfg.eat_interval = s.eat ? 0.0 : 1e9;
            // For the wait after the release, a hold that ends by itself.
            if (s.after == Call::right_up) cfg.eat_duration = 0.02;
            cfg.look_away_pixels = 5;
            engine.update_config(cfg);
            mouse->arm(s.after);
            engine.start();
            if (!mouse->wait_fired(5000ms)) {
                fmt::print(stderr, "bench_stop: the state \"{}\" never began\n", s.name);
                return 1;
            }
            std::this_thread::sleep_for(s.into);
            const auto before = bench::Clock::now();
            engine.stop();
            latencies.push_back(std::chrono::duration<double>(bench::Clock::now() - before).count());
        }
        const auto f = bench::figures(latencies);
        worst = std::max(worst, f.max);
        fmt::print("  {:<30} median {}, p99 {}, max {}\n", s.name, bench::ms(f.median), bench::ms(f.p99),
                   bench::ms(f.max));
    }
    fmt::print("worst stop: {}\n", bench::ms(worst));
    bench::summary("stop_worst_ms", worst * 1e3);
    return 0;
}
