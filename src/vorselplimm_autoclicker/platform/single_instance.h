#pragma once
// One running copy per user data folder. The first copy holds a lock on a file in the folder; the
// system drops that lock when the process ends, however it ends (a crash, kill -9, power loss), so
// a stale lock never blocks a later start. A later copy asks the first one to show its window over
// a channel that only the same user can reach, then goes. The request carries nothing but "show".
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vorselplimm::platform {

// The first copy's claim on the data folder, held for the life of the process.
class InstanceOwner {
public:
    virtual ~InstanceOwner() = default;
    // `on_show` runs on a thread of the backend's own for every request of a later copy. A request
    // that came while no handler was set is handed to the next one set, at once. An empty function
    // removes the handler; when set_show_handler returns, the old handler is no longer running.
    virtual void set_show_handler(std::function<void()> on_show) = 0;
    // False when the lock is held but the channel could not be opened (its name is taken by a
    // process of another user): later copies then cannot reach this one.
    virtual bool reachable() const = 0;
};

struct InstanceClaim {
    // Set when this process is the first copy for the folder.
    std::unique_ptr<InstanceOwner> owner;
    // Without an owner: whether the first copy confirmed the request to show its window. False
    // when it did not answer within a few seconds.
    bool other_answered = false;
};

// Lock file inside the data folder.
inline constexpr const char* INSTANCE_LOCK_NAME = "instance.lock";

// Claims `data_dir` (which must exist) for this process, or asks the copy that holds it to show
// its window. Throws std::system_error when the lock file cannot be opened or locked for a
// reason other than another holder.
InstanceClaim claim_instance(const std::filesystem::path& data_dir);

// Whether a copy holds `data_dir` now. Asks without taking the lock for longer than the question,
// so that a copy starting at the same moment at most tries once more; false when there is no lock
// file or the file system has no locks.
bool instance_running(const std::filesystem::path& data_dir);

// The channel's name for `data_dir` as the system shows it (Linux: the abstract socket's name
// without its leading NUL; Windows: the pipe's path, UTF-8), for tests and diagnostics.
std::string instance_channel_name(const std::filesystem::path& data_dir);

}  // namespace vorselplimm::platform
