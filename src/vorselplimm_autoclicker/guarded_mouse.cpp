#include "vorselplimm_autoclicker/guarded_mouse.h"

#include <atomic>
#include <cstdint>
#include <utility>

namespace vorselplimm {
namespace {

class GuardedMouse final : public platform::Mouse {
public:
    GuardedMouse(std::shared_ptr<platform::Mouse> inner, std::shared_ptr<platform::GuardianShared> shared)
        : _inner(std::move(inner)), _shared(std::move(shared)) {}

    // Held from just before the press goes out until its release has gone out: a program killed
    // in between gets one release too many, which does no harm, rather than one too few. A
    // release that fails leaves the button counted as held.
    void left_down() override {
        _shared->left.store(1, std::memory_order_release);
        _inner->left_down();
    }
    void left_up() override {
        _inner->left_up();
        _shared->left.store(0, std::memory_order_release);
    }
    void right_down() override {
        _shared->right.store(1, std::memory_order_release);
        _inner->right_down();
    }
    void right_up() override {
        _inner->right_up();
        _shared->right.store(0, std::memory_order_release);
    }
    // Counted once it has gone out; a move that failed may or may not have, and counts as not.
    void move_relative(int dx, int dy) override {
        _inner->move_relative(dx, dy);
        _shared->turned_x.fetch_add(dx, std::memory_order_release);
        _shared->turned_y.fetch_add(dy, std::memory_order_release);
    }

    bool pointer_over_own_window() override { return _inner->pointer_over_own_window(); }
    bool focus_out_of_reach() override { return _inner->focus_out_of_reach(); }
    std::optional<platform::ScreenPoint> pointer_position() override { return _inner->pointer_position(); }
    std::optional<platform::ScreenRect> pointer_confinement() override {
        return _inner->pointer_confinement();
    }

private:
    std::shared_ptr<platform::Mouse> _inner;
    std::shared_ptr<platform::GuardianShared> _shared;
};

}  // namespace

std::shared_ptr<platform::Mouse> guard_mouse(std::shared_ptr<platform::Mouse> inner,
                                             std::shared_ptr<platform::GuardianShared> shared) {
    return std::make_shared<GuardedMouse>(std::move(inner), std::move(shared));
}

}  // namespace vorselplimm
