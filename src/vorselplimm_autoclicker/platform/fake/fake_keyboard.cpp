#include "vorselplimm_autoclicker/platform/fake/fake_keyboard.h"

#include <stdexcept>

namespace vorselplimm::platform::fake {

std::shared_ptr<FakeKeyboard> FakeKeyboard::create() {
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

bool FakeKeyboard::deliver(const KeyEvent& key, bool is_press) {
    // The script's lock is held while delivering so that the listener cannot be destroyed
    // meanwhile; its destructor unregisters under the same lock. Callbacks never take it.
    std::lock_guard guard(_lock);
    return _current != nullptr && _current->deliver(key, is_press);
}

bool FakeKeyboard::press(const KeyEvent& key) { return deliver(key, true); }
bool FakeKeyboard::release(const KeyEvent& key) { return deliver(key, false); }
bool FakeKeyboard::tap(const KeyEvent& key) { return press(key) && release(key); }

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
    std::lock_guard guard(_lock);
    if (_current == nullptr) {
        return false;
    }
    std::lock_guard listener_guard(_current->_lock);
    return _current->_started && !_current->_stopping;
}

FakeKeyboardListener::FakeKeyboardListener(std::shared_ptr<FakeKeyboard> script, KeyCallback on_press,
                                           KeyCallback on_release)
    : _script(std::move(script)), _on_press(std::move(on_press)), _on_release(std::move(on_release)) {
    std::lock_guard guard(_script->_lock);
    ++_script->_made;
}

FakeKeyboardListener::~FakeKeyboardListener() {
    stop();
    std::lock_guard guard(_script->_lock);
    if (_script->_current == this) {
        _script->_current = nullptr;
    }
}

void FakeKeyboardListener::start() {
    {
        std::lock_guard guard(_script->_lock);
        ++_script->_starts;
        if (_script->_fail_start) {
            std::string message = std::move(*_script->_fail_start);
            _script->_fail_start.reset();
            throw std::runtime_error(message);
        }
    }
    {
        std::lock_guard guard(_lock);
        if (_started) {
            throw std::logic_error("a keyboard listener is started once");
        }
        _started = true;
        _thread = std::thread([this] { _loop(); });
    }
    std::lock_guard guard(_script->_lock);
    _script->_current = this;
}

void FakeKeyboardListener::stop() {
    {
        std::lock_guard guard(_script->_lock);
        ++_script->_stops;
    }
    std::thread finished;
    {
        std::lock_guard guard(_lock);
        _stopping = true;
        finished = std::move(_thread);
    }
    _wake.notify_all();
    if (finished.joinable()) {
        if (finished.get_id() == std::this_thread::get_id()) {
            finished.detach();
        } else {
            finished.join();
        }
    }
}

bool FakeKeyboardListener::deliver(const KeyEvent& key, bool is_press) {
    Item item{key, is_press};
    std::unique_lock guard(_lock);
    if (!_started || _stopping) {
        return false;
    }
    _queue.push_back(&item);
    _wake.notify_all();
    _wake.wait(guard, [&] { return item.done; });
    return true;
}

void FakeKeyboardListener::_loop() {
    std::unique_lock guard(_lock);
    for (;;) {
        _wake.wait(guard, [&] { return _stopping || !_queue.empty(); });
        if (_queue.empty()) {
            return;  // stopping, nothing left to hand over
        }
        Item* item = _queue.front();
        _queue.pop_front();
        guard.unlock();
        try {
            (item->is_press ? _on_press : _on_release)(item->key);
        } catch (...) {
            // A real listener's thread would not die of a failing callback either.
        }
        guard.lock();
        item->done = true;
        _wake.notify_all();
    }
}

}  // namespace vorselplimm::platform::fake
