#pragma once
// The guardian: a small process of the program's own, started with it, that watches it from
// outside. The program keeps its own promise to leave no button held on every end it sees coming
// (a stop, closing, a signal, a crash in the worker); the guardian keeps it for the ends nobody
// sees coming: killed outright, a crash of the whole process, ended by the system. Then it
// releases what the program held, turns the view back by what the program had turned it, and
// ends as well. It never presses a button.
//
// The program tells it what it holds by plain stores into memory the two share (GuardianShared):
// no system call, no lock, nothing that could hold up a click. The guardian reads that memory
// only once the program has ended.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace vorselplimm::platform {

// The memory the program and its guardian share; the program writes, the guardian reads.
struct GuardianShared {
    static constexpr std::uint32_t MAGIC = 0x31475056;  // "VPG1"
    static constexpr std::size_t DATA_DIR_BYTES = 64 * 1024;

    std::uint32_t magic = MAGIC;
    std::uint32_t data_dir_bytes = 0;
    std::int64_t program_id = 0;  // the program's process id
    // A button counts as held from just before its press goes out until its release has gone
    // out, so a program killed in between errs on the side of one harmless extra release.
    std::atomic<std::uint32_t> left{0};
    std::atomic<std::uint32_t> right{0};
    // The relative moves sent and not yet taken back: how far the view is turned away.
    std::atomic<std::int64_t> turned_x{0};
    std::atomic<std::int64_t> turned_y{0};
    // Set as the program ends normally: the guardian then ends without doing anything.
    std::atomic<std::uint32_t> goodbye{0};
    // The program's data folder (UTF-8): where app.log is, and whether a new copy runs.
    char data_dir[DATA_DIR_BYTES] = {};

    std::string data_dir_utf8() const;
};

static_assert(std::atomic<std::uint32_t>::is_always_lock_free &&
                  std::atomic<std::int64_t>::is_always_lock_free,
              "the shared memory is read by another process: its atomics must not need a lock");

// The program's side: the guardian it started and the memory they share. Destroying it leaves
// the guardian running (and does not say goodbye): the guardian watches until the process ends.
class Guardian {
public:
    virtual ~Guardian() = default;
    virtual GuardianShared& shared() = 0;
    // The guardian's process id, for tests and diagnostics; any thread.
    virtual std::int64_t process_id() const = 0;
    // The program ends normally now; nothing it did is left for the guardian.
    void say_goodbye() { shared().goodbye.store(1); }

    // Returns once the guardian process now running has ended, with how it ended ("ended by
    // signal 9", "exit code 1"), or nothing once stop_waiting has been called. One thread waits
    // at a time; it also reaps the process, and that process only, so nobody else's children are
    // touched.
    virtual std::optional<std::string> wait_for_end() = 0;
    // Ends the wait under way, and every later one, at once. Any thread; never blocks or throws.
    virtual void stop_waiting() = 0;
    // Starts a new guardian process on the same shared memory, after wait_for_end has seen the
    // last one end: it knows at once all that the program holds. Called by the waiting thread.
    // Throws std::system_error when it cannot start.
    virtual void restart() = 0;
};

// Starts the guardian executable `helper` to watch this process, for the data folder `data_dir`.
// It inherits nothing of this process but the shared memory and a way to see this process end:
// no lock, no file, no window system connection. Throws std::system_error when it cannot start.
std::unique_ptr<Guardian> start_guardian(const std::filesystem::path& helper,
                                         const std::filesystem::path& data_dir);

// The guardian's side: the program that started this process.
class WatchedProgram {
public:
    virtual ~WatchedProgram() = default;
    virtual const GuardianShared& shared() const = 0;
    // Returns once the program has ended, however it ended.
    virtual void wait_for_end() = 0;
};

// The program that started this process, from what start_guardian handed over (the command line
// and inherited handles). Throws std::runtime_error when this process was not started that way.
std::unique_ptr<WatchedProgram> watch_starter(int argc, char** argv);

}  // namespace vorselplimm::platform
