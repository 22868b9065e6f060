/*
 * Hands scripted key events from a test thread to a listener's callbacks on the listener's own
 * thread. The script remembers the core of the listener started last; _deliver() puts a report in
 * that core's queue and blocks until loop() has run the callback. The core is shared by listener,
 * thread and script, so it outlives whichever lets go first. The script's lock is never held
 * together with another lock or during a callback, so callbacks may call back into script and
 * listener.
 */
#include "vorselplimm_autoclicker/platform/fake/fake_keyboard.h"

#include <stdexcept>

namespace vorselplimm::platform::fake {

struct FakeKeyboard::Core {
    // Lives on the stack of the deliver() call that made it; the queue holds only a pointer, which
    // is good because deliver() does not return before done is set.
    struct Item {
        KeyEvent key;
        bool is_press;
        bool done = false;
    };

    KeyCallback on_press;
    KeyCallback on_release;
    std::function<void(const std::string&)> notice;  // guarded by lock

    std::mutex lock;
    // Serves both directions, work for the thread and completion for the callers, so it is
    // signalled with notify_all: a single wake-up could reach the wrong waiter.
    std::condition_variable wake;
    std::deque<Item*> queue;
    bool started = false;
    bool stopping = false;

    // Queues a report and waits until the thread has handled it; false when not running.
    bool deliver(const KeyEvent& key, bool is_press) {
        Item item{key, is_press};
        std::unique_lock guard(lock);
        if (!started || stopping) {
            return false;
        }
        queue.push_back(&item);
        wake.notify_all();
        wake.wait(guard, [&] { return item.done; });
        return true;
    }

    void loop() {
        std::unique_lock guard(lock);
        for (;;) {
            wake.wait(guard, [&] { return stopping || !queue.empty(); });
            // Stopping alone does not end the loop: reports queued before it are still handled, or
            // their callers would wait in deliver() for ever.
            if (queue.empty()) {
                return;  // stopping, nothing left to hand over
            }
            Item* item = queue.front();
            queue.pop_front();
            // The callback runs unlocked because it may call stop(), which takes this lock.
            guard.unlock();
            try {
                (item->is_press ? on_press : on_release)(item->key);
            } catch (...) {
                // A real listener's thread would not die of a failing callback either.
            }
            guard.lock();
            // Once the lock is released after this, the caller may return and the item is gone, so
            // the loop must not touch it again.
            item->done = true;
            wake.notify_all();
        }
    }
};

std::shared_ptr<FakeKeyboard> FakeKeyboard::create() {
    // The constructor is private, which rules out make_shared; factory() needs the object to be
    // owned by a shared_ptr.
    return std::shared_ptr<FakeKeyboard>(new FakeKeyboard());
}

FakeKeyboard::Factory FakeKeyboard::factory() {
    auto self = shared_from_this();
    return [self](KeyCallback on_press, KeyCallback on_release) -> std::unique_ptr<KeyboardListener> {
        return std::make_unique<FakeKeyboardListener>(self, std::move(on_press), std::move(on_release));
    };
}

void FakeKeyboard::fail_next_start(std::string message) {
    std::lock_guard guard(_lock);
    _fail_start = std::move(message);
}

bool FakeKeyboard::_deliver(const KeyEvent& key, bool is_press) {
    // Not under the script's lock: the callback may stop or destroy its listener, which takes it.
    std::shared_ptr<Core> core;
    {
        std::lock_guard guard(_lock);
        core = _current;
    }
    return core != nullptr && core->deliver(key, is_press);
}

bool FakeKeyboard::press(const KeyEvent& key) { return _deliver(key, true); }
bool FakeKeyboard::release(const KeyEvent& key) { return _deliver(key, false); }
// No release is sent when the press found no running listener.
bool FakeKeyboard::tap(const KeyEvent& key) { return press(key) && release(key); }

bool FakeKeyboard::notice(const std::string& line) {
    std::shared_ptr<Core> core;
    {
        std::lock_guard guard(_lock);
        core = _current;
    }
    if (core == nullptr) return false;
    std::function<void(const std::string&)> callback;
    {
        std::lock_guard guard(core->lock);
        if (!core->started || core->stopping) return false;
        callback = core->notice;
    }
    if (!callback) return false;
    // Capturing by reference is sound since join() keeps both locals alive until the callback is
    // done.
    std::thread([&] { callback(line); }).join();
    return true;
}

int FakeKeyboard::listeners_made() const {
    std::lock_guard guard(_lock);
    return _made;
}
int FakeKeyboard::start_calls() const {
    std::lock_guard guard(_lock);
    return _starts;
}
int FakeKeyboard::stop_calls() const {
    std::lock_guard guard(_lock);
    return _stops;
}
bool FakeKeyboard::running() const {
    std::shared_ptr<Core> core;
    {
        std::lock_guard guard(_lock);
        core = _current;
    }
    if (core == nullptr) {
        return false;
    }
    std::lock_guard core_guard(core->lock);
    return core->started && !core->stopping;
}

FakeKeyboardListener::FakeKeyboardListener(std::shared_ptr<FakeKeyboard> script, KeyCallback on_press,
                                           KeyCallback on_release)
    : _script(std::move(script)), _core(std::make_shared<FakeKeyboard::Core>()) {
    _core->on_press = std::move(on_press);
    _core->on_release = std::move(on_release);
    std::lock_guard guard(_script->_lock);
    ++_script->_made;
}

FakeKeyboardListener::~FakeKeyboardListener() {
    stop();
    std::lock_guard guard(_script->_lock);
    // A listener started later may have taken the place; its entry must survive the end of this
    // one.
    if (_script->_current_owner == this) {
        _script->_current.reset();
        _script->_current_owner = nullptr;
    }
}

void FakeKeyboardListener::start() {
    {
        std::lock_guard guard(_script->_lock);
        ++_script->_starts;
        // The attempt is already counted, and the planned failure is used up by it, so a second
        // start() can succeed.
        if (_script->_fail_start) {
            std::string message = std::move(*_script->_fail_start);
            _script->_fail_start.reset();
            throw std::runtime_error(message);
        }
    }
    {
        std::lock_guard guard(_lock);
        std::lock_guard core_guard(_core->lock);
        if (_core->started) {
            throw std::logic_error("a keyboard listener is started once");
        }
        _core->started = true;
        // The thread holds the core, not the listener, and so can finish its loop after the
        // listener has been destroyed.
        _thread = std::thread([core = _core] { core->loop(); });
    }
    // Made current only once the thread exists; until then press() and release() go to the
    // previous listener, if there is one.
    std::lock_guard guard(_script->_lock);
    _script->_current = _core;
    _script->_current_owner = this;
}

void FakeKeyboardListener::set_notice_callback(std::function<void(const std::string&)> notice) {
    std::lock_guard core_guard(_core->lock);
    _core->notice = std::move(notice);
}

void FakeKeyboardListener::stop() {
    {
        std::lock_guard guard(_script->_lock);
        // Counts the destructor's call as well: a listener stopped once by hand and then destroyed
        // adds 2.
        ++_script->_stops;
    }
    std::thread finished;
    {
        std::lock_guard guard(_lock);
        // Taking the thread out under the lock lets one caller alone join it; a repeated stop()
        // finds nothing joinable. The join itself happens with no lock held.
        finished = std::move(_thread);
    }
    {
        std::lock_guard core_guard(_core->lock);
        _core->stopping = true;
    }
    _core->wake.notify_all();
    if (finished.joinable()) {
        // A thread cannot join itself.
        if (finished.get_id() == std::this_thread::get_id()) {
            // Stopped from its own callback: the thread ends on its share of the core once the
            // callback has returned.
            finished.detach();
        } else {
            finished.join();
        }
    }
}

}  // namespace vorselplimm::platform::fake
