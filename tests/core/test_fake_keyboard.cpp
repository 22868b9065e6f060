// The scripted key listener has the shape of the real ones: a callback may stop and destroy its
// own listener, after which nothing more is reported and nothing that went away is touched.
#include <gtest/gtest.h>

#include <memory>

#include "vorselplimm_autoclicker/platform/fake/fake_keyboard.h"

namespace {

using vorselplimm::platform::KeyboardListener;
using vorselplimm::platform::KeyEvent;
using vorselplimm::platform::NamedKey;

TEST(FakeKeyboard, ACallbackStopsAndDestroysItsOwnListener) {
    auto keyboard = vorselplimm::platform::fake::FakeKeyboard::create();
    struct Shared {
        int reports = 0;
        std::unique_ptr<KeyboardListener> listener;
    };
    auto shared = std::make_shared<Shared>();
    auto on_key = [shared](const KeyEvent&) {
        ++shared->reports;
        auto own = std::move(shared->listener);
        own->stop();
        own.reset();
        ++shared->reports;  // the callback itself is still intact
    };
    shared->listener = keyboard->factory()(on_key, on_key);
    shared->listener->start();

    EXPECT_TRUE(keyboard->press(KeyEvent::named_key(NamedKey::F8)));
    EXPECT_EQ(shared->reports, 2);
    EXPECT_EQ(shared->listener, nullptr);
    EXPECT_FALSE(keyboard->running());
    EXPECT_FALSE(keyboard->release(KeyEvent::named_key(NamedKey::F8))) << "no listener runs any more";
    EXPECT_EQ(keyboard->stop_calls(), 2);  // the stop in the callback, then the destructor's
}

}  // namespace
