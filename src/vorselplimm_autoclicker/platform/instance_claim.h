#pragma once
// The decisions of claim_instance, the same on every system: take the lock, open the channel, or
// ask the copy that holds them to show its window, and keep trying for a while when the holder
// is starting or ending at this very moment. Each backend supplies its lock file and its channel.
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "vorselplimm_autoclicker/platform/single_instance.h"

namespace vorselplimm::platform {

// A backend's lock file (already open) and channel, for one claim.
class InstanceClaimant {
public:
    enum class Lock {
        Held,         // this process holds the lock now
        Taken,        // another process holds it
        Unsupported,  // the file system has no locks; the channel's name alone keeps a copy out
    };

    virtual ~InstanceClaimant() = default;
    // One try at the lock, without waiting; may be called again after a Taken or Unsupported.
    virtual Lock try_lock() = 0;
    // Opens the channel for listening; false when its name is in use.
    virtual bool listen() = 0;
    // Asks the copy at the channel to show its window; true once it has confirmed.
    virtual bool ask_to_show() = 0;
    // This process's claim, holding the lock and, when listen() succeeded, the channel.
    virtual std::unique_ptr<InstanceOwner> make_owner() = 0;
};

struct ClaimPatience {
    // How long a later copy keeps trying to reach a first copy that holds the lock but does not
    // listen yet (it is starting at the same moment).
    std::chrono::milliseconds reach{5000};
    // The pause between two tries.
    std::chrono::milliseconds retry{50};
};

// An owner's show handler, and a request that came while there was none. Both owners serve their
// channel on a thread of their own and hand each request here before they answer it, so that an
// answered request is never lost.
class ShowHandlerSlot {
public:
    // InstanceOwner::set_show_handler: a kept request runs the new handler at once; when this
    // returns, the old handler is no longer running.
    void set(std::function<void()> on_show) {
        std::lock_guard guard(_lock);
        _handler = std::move(on_show);
        if (_handler && std::exchange(_pending, false)) _handler();
    }

    // One request of a later copy: to the handler, or kept for the next one set.
    void deliver() {
        std::lock_guard guard(_lock);
        if (_handler)
            _handler();
        else
            _pending = true;
    }

private:
    std::mutex _lock;
    std::function<void()> _handler;
    bool _pending = false;
};

InstanceClaim claim_through(InstanceClaimant& claimant, ClaimPatience patience = {});

}  // namespace vorselplimm::platform
