#pragma once
// What every keyboard listener backend must bear, checked against the real platform by each
// backend's tests with its own way of typing keys: a callback may stop and destroy its own
// listener. Its thread cannot be joined from inside, so it outlives the listener: it must then
// report nothing more and touch nothing that went away, the callbacks included (a callback whose
// storage is freed while it runs sees its captures go). The sanitizer stage runs it under ASan.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "vorselplimm_autoclicker/platform/keyboard.h"

namespace vp_test {

// `type_several` types a few keys in one go, so that more reports wait behind the one that stops;
// `type_one` types one more key once the listener is gone.
inline void expect_stop_from_inside_own_callback(const std::function<void()>& type_several,
                                                 const std::function<void()>& type_one) {
    using vorselplimm::platform::KeyEvent;
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        int reports = 0;
        bool stopped = false;
        long holders_before = 0;
        long holders_after = 0;
        std::shared_ptr<int> token = std::make_shared<int>(0);
        std::unique_ptr<vorselplimm::platform::KeyboardListener> listener;
    };
    Shared shared;
    auto on_key = [s = &shared, keep = shared.token](const KeyEvent&) {
        Shared* const local = s;  // nothing of the closure is read after the listener is gone
        std::unique_lock guard(local->lock);
        ++local->reports;
        if (local->stopped) return;
        local->stopped = true;
        auto own = std::move(local->listener);
        guard.unlock();
        own->stop();
        local->holders_before = local->token.use_count();
        own.reset();
        guard.lock();
        local->holders_after = local->token.use_count();
        local->changed.notify_all();
    };
    {
        std::lock_guard guard(shared.lock);
        shared.listener = vorselplimm::platform::make_keyboard_listener(on_key, on_key);
        shared.listener->start();
    }
    type_several();
    if (::testing::Test::HasFatalFailure()) return;
    {
        std::unique_lock guard(shared.lock);
        ASSERT_TRUE(shared.changed.wait_for(guard, std::chrono::seconds(10),
                                            [&] { return shared.holders_after != 0; }));
    }
    type_one();
    if (::testing::Test::HasFatalFailure()) return;
    // A report of the last key would come within this pause; it must not come at all.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::lock_guard guard(shared.lock);
    EXPECT_EQ(shared.reports, 1) << "reports after the listener was stopped";
    EXPECT_EQ(shared.holders_after, shared.holders_before) << "the callbacks were destroyed while one ran";
    EXPECT_EQ(shared.listener, nullptr);
}

}  // namespace vp_test
