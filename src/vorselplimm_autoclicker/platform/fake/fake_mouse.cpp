#include "vorselplimm_autoclicker/platform/fake/fake_mouse.h"

#include <charconv>
#include <thread>

#include "vorselplimm_autoclicker/platform/traced_error.h"

namespace vorselplimm::platform::fake {
namespace {

std::string int_text(int v) {
    char buf[16];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string describe(const MouseCall& call) {
    std::string text = call.failed ? "!" : "";
    switch (call.action) {
        case MouseAction::left_down: return text + "left_down";
        case MouseAction::left_up: return text + "left_up";
        case MouseAction::right_down: return text + "right_down";
        case MouseAction::right_up: return text + "right_up";
        case MouseAction::move: return text + "move(" + int_text(call.dx) + "," + int_text(call.dy) + ")";
    }
    return text + "?";
}

void FakeMouse::left_down() { act(MouseAction::left_down); }
void FakeMouse::left_up() { act(MouseAction::left_up); }
void FakeMouse::right_down() { act(MouseAction::right_down); }
void FakeMouse::right_up() { act(MouseAction::right_up); }
void FakeMouse::move_relative(int dx, int dy) { act(MouseAction::move, dx, dy); }

bool FakeMouse::pointer_over_own_window() {
    std::function<bool(int, int)> own;
    int x = 0, y = 0;
    {
        std::lock_guard guard(lock_);
        ++own_queries_;
        own = own_;
        x = x_;
        y = y_;
    }
    return own && own(x, y);
}

void FakeMouse::set_own_windows(std::function<bool(int x, int y)> own) {
    std::lock_guard guard(lock_);
    own_ = std::move(own);
}

void FakeMouse::set_pointer_over_own_window(bool over) {
    set_own_windows([over](int, int) { return over; });
}

std::size_t FakeMouse::own_window_queries() const {
    std::lock_guard guard(lock_);
    return own_queries_;
}

void FakeMouse::act(MouseAction action, int dx, int dy) {
    std::chrono::milliseconds stall{0};
    std::size_t index = 0;
    {
        std::lock_guard guard(lock_);
        index = ++total_;
        if (auto it = stalls_.find(index); it != stalls_.end()) {
            stall = it->second;
            stalls_.erase(it);
        }
    }
    const auto at = std::chrono::steady_clock::now();
    if (stall.count() > 0) std::this_thread::sleep_for(stall);

    std::string failure;
    bool failed = false;
    {
        std::lock_guard guard(lock_);
        if (auto it = failures_.find(index); it != failures_.end()) {
            failed = true;
            failure = std::move(it->second);
            failures_.erase(it);
        } else {
            switch (action) {
                case MouseAction::left_down: left_ = true; break;
                case MouseAction::left_up: left_ = false; break;
                case MouseAction::right_down: right_ = true; break;
                case MouseAction::right_up: right_ = false; break;
                case MouseAction::move: x_ += dx; y_ += dy; break;
            }
        }
        calls_.push_back(MouseCall{action, dx, dy, at, failed, std::this_thread::get_id()});
    }
    changed_.notify_all();
    if (failed) throw_runtime(failure);
}

std::vector<MouseCall> FakeMouse::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

std::size_t FakeMouse::call_count() const {
    std::lock_guard guard(lock_);
    return calls_.size();
}

std::size_t FakeMouse::calls_begun() const {
    std::lock_guard guard(lock_);
    return total_;
}

std::string FakeMouse::trace() const {
    std::string out;
    for (const MouseCall& call : calls()) {
        if (!out.empty()) out += ' ';
        out += describe(call);
    }
    return out;
}

void FakeMouse::clear() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void FakeMouse::fail_call(std::size_t n, std::string message) {
    std::lock_guard guard(lock_);
    failures_[total_ + n] = std::move(message);
}

void FakeMouse::stall_call(std::size_t n, std::chrono::milliseconds stall) {
    std::lock_guard guard(lock_);
    stalls_[total_ + n] = stall;
}

bool FakeMouse::left_held() const {
    std::lock_guard guard(lock_);
    return left_;
}

bool FakeMouse::right_held() const {
    std::lock_guard guard(lock_);
    return right_;
}

int FakeMouse::x() const {
    std::lock_guard guard(lock_);
    return x_;
}

int FakeMouse::y() const {
    std::lock_guard guard(lock_);
    return y_;
}

bool FakeMouse::wait_until(const std::function<bool(const std::vector<MouseCall>&)>& done,
                           std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return done(calls_); });
}

bool FakeMouse::wait_for_calls(std::size_t count, std::chrono::milliseconds timeout) const {
    return wait_until([count](const std::vector<MouseCall>& calls) { return calls.size() >= count; },
                      timeout);
}

}  // namespace vorselplimm::platform::fake
