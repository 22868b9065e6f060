// No system-wide key listener on this system: one that starts and stops and never reports a key.
#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vorselplimm::platform {
namespace {

class NullKeyboardListener final : public KeyboardListener {
public:
    void start() override {}
    void stop() override {}
};

}  // namespace

std::unique_ptr<KeyboardListener> make_keyboard_listener(KeyCallback, KeyCallback) {
    return std::make_unique<NullKeyboardListener>();
}

}  // namespace vorselplimm::platform
