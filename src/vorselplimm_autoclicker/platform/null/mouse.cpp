// No synthetic input on this system: every press says so, as a failure the engine reports and
// stops on. The questions asked before each press answer "cannot tell".
#include "vorselplimm_autoclicker/platform/mouse.h"

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform {
namespace {

class NullMouse final : public Mouse {
public:
    void left_down() override { unsupported(); }
    void left_up() override { unsupported(); }
    void right_down() override { unsupported(); }
    void right_up() override { unsupported(); }
    void move_relative(int, int) override { unsupported(); }
    bool pointer_over_own_window() override { return false; }

private:
    [[noreturn]] static void unsupported() {
        throw_runtime("synthetic mouse input is not supported on this system (null platform backend)");
    }
};

}  // namespace

std::unique_ptr<Mouse> make_mouse() { return std::make_unique<NullMouse>(); }

double pointer_settle_seconds() { return 0.0; }

}  // namespace vorselplimm::platform
