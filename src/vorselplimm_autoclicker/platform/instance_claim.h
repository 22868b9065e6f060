#pragma once
// The decisions of claim_instance, the same on every system: take the lock, open the channel, or
// ask the copy that holds them to show its window, and keep trying for a while when the holder
// is starting or ending at this very moment; and the one exchange the two copies have over the
// channel. Each backend supplies its lock file and its channel, and carries the exchange's bytes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// The exchange over the channel, all there is to it: the later copy sends SHOW_REQUEST, the first
// copy hands the request to its show handler and then answers SHOW_ANSWER. Either side gives the
// other SHOW_EXCHANGE_LIMIT for each send and each wait for bytes; a peer that sends anything
// else, or stops, is left without an answer.
inline constexpr std::string_view SHOW_REQUEST = "show\n";
inline constexpr std::string_view SHOW_ANSWER = "ok\n";
inline constexpr std::chrono::milliseconds SHOW_EXCHANGE_LIMIT{2000};

// One connection over a backend's channel, as the backend carries bytes on it.
class ShowConnection {
public:
    virtual ~ShowConnection() = default;
    // Sends all of `bytes`, each part within SHOW_EXCHANGE_LIMIT; false when the peer did not take
    // them.
    virtual bool send(std::string_view bytes) = 0;
    // Up to `size` bytes that arrived within SHOW_EXCHANGE_LIMIT; 0 when none came in that time,
    // the peer stopped sending or the read failed.
    virtual std::size_t receive(char* buffer, std::size_t size) = 0;
};

// The later copy's side, on a connection to the first copy's channel: true once it has confirmed.
bool ask_to_show_over(ShowConnection& connection);
// The first copy's side, for one connection: a request goes to `show` before it is answered, so
// that an answered request is never lost. False when the peer sent no request.
bool answer_show_request(ShowConnection& connection, ShowHandlerSlot& show);

// The part of a channel's name that stands for the data folder: 16 hexadecimal digits of a hash
// (FNV-1a, 64 bits) of `folder`, the bytes of the folder's path as the backend spells it.
std::string channel_folder_hash(std::string_view folder);

}  // namespace vorselplimm::platform
