// The process log under load and under failures from outside: three threads logging 10 000
// records each across several rotations, and the same while a folder blocks the rotation and
// while the log folder is deleted. Every record reaches every output that can take it whole and
// in its thread's order, and logging goes on. The console copy is best effort: a burst larger
// than its queue (these are) may drop records there, and then a note in their place says how
// many, so that none goes missing without a word.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/logging_setup.h"

#include "support/console_capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;

constexpr int THREADS = 3;
constexpr int PER_THREAD = 10'000;
constexpr std::size_t PREFIX = 33;  // "YYYY-MM-DD HH:MM:SS,mmm | INFO | "

using vp_test::capture_stderr;
using vp_test::captured_stderr;

using vp_test::read_file;

// "t<thread> <index> " plus padding, so that 30 000 records fill a few rotated files.
std::string record_text(int thread, int index) {
    return "t" + std::to_string(thread) + " " + std::to_string(index) + " " + std::string(48, 'a' + thread);
}

// Runs the three writers; `midway`, when given, runs on the test thread while every writer
// waits a third of the way through.
void log_from_three_threads(const std::function<void()>& midway = {}) {
    std::atomic<int> at_third{0};
    std::atomic<bool> go{!midway};
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < THREADS; ++t) {
            writers.emplace_back([t, &at_third, &go] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    if (i == PER_THREAD / 3) {
                        ++at_third;
                        while (!go.load()) std::this_thread::yield();
                    }
                    log_info(record_text(t, i));
                }
            });
        }
        if (midway) {
            while (at_third.load() < THREADS) std::this_thread::yield();
            midway();
            go = true;
        }
    }
}

// The console's note where it dropped records: how many, or nothing when `line` is no such note.
std::optional<int> dropped_note(const std::string& line) {
    constexpr std::string_view start = "Logging: ";
    if (!line.starts_with(start) ||
        !line.ends_with(" dropped from standard error, which was not taking output"))
        return std::nullopt;
    int n = 0;
    const auto [end, err] = std::from_chars(line.data() + start.size(), line.data() + line.size(), n);
    if (err != std::errc()) return std::nullopt;
    return n;
}

// Checks that `text` consists of whole records only (lines of diagnostics allowed when
// `diagnostics` is set, the console's notes of dropped records when `dropped` is given, which
// adds up their counts) and that each thread's records come in order; returns how many records
// of each thread it holds.
std::map<int, int> check_records(std::string_view text, bool diagnostics, int* dropped = nullptr) {
    std::map<int, int> seen;
    std::map<int, int> next;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t nl = text.find('\n', start);
        EXPECT_NE(nl, std::string_view::npos) << "last line has no line end";
        if (nl == std::string_view::npos) break;
        const std::string line(text.substr(start, nl - start));
        start = nl + 1;
        if (diagnostics && line.starts_with("Logging error: ")) continue;
        if (dropped != nullptr) {
            if (const auto n = dropped_note(line)) {
                *dropped += *n;
                continue;
            }
        }
        if (line.size() <= PREFIX || line.compare(23, 10, " | INFO | ") != 0) {
            ADD_FAILURE() << "not a whole record: " << line;
            continue;
        }
        const std::string body = line.substr(PREFIX);
        const int thread = body.size() > 1 ? body[1] - '0' : -1;
        const std::size_t space = body.find(' ', 3);
        if (thread < 0 || thread >= THREADS || space == std::string::npos) {
            ADD_FAILURE() << "not a whole record: " << line;
            continue;
        }
        int index = -1;
        std::from_chars(body.data() + 3, body.data() + space, index);
        if (body != record_text(thread, index)) {
            ADD_FAILURE() << "record mixed with another: " << line;
            continue;
        }
        if (index < next[thread]) ADD_FAILURE() << "out of order: " << line;
        next[thread] = index + 1;
        ++seen[thread];
    }
    return seen;
}

// The console's copy of the three writers' records: each one there, in order, or counted by a note.
void expect_every_record_or_a_note(std::string_view console, bool diagnostics) {
    SCOPED_TRACE("console");
    int dropped = 0;
    const auto seen = check_records(console, diagnostics, &dropped);
    int total = dropped;
    for (const auto& [thread, count] : seen) total += count;
    EXPECT_EQ(total, THREADS * PER_THREAD) << dropped << " noted as dropped";
}

class FaultLog : public ::testing::Test {
protected:
    void TearDown() override { shutdown_logging(); }
    fs::path log_dir() const { return dir.path() / "logs"; }
    vp_test::TempDir dir{"logfault"};
};

}  // namespace

TEST_F(FaultLog, ThreeThreadsAcrossRotationsLoseNothingAndNeverInterleave) {
    configure_logging(log_dir());
    capture_stderr();
    log_from_three_threads();
    const std::string console = captured_stderr();
    shutdown_logging();

    // About 2.6 MB: app.log and two or three rotated copies, nothing dropped yet.
    ASSERT_TRUE(fs::exists(log_dir() / "app.log.2"));
    std::string file;
    for (const char* name : {"app.log.3", "app.log.2", "app.log.1", "app.log"}) {
        const fs::path p = log_dir() / name;
        if (!fs::exists(p)) continue;
        const std::string part = read_file(p);
        EXPECT_LT(part.size(), LOG_ROTATE_BYTES) << name;
        file += part;
    }
    const auto in_file = check_records(file, false);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(in_file.count(t) ? in_file.at(t) : 0, PER_THREAD) << "thread " << t;
    expect_every_record_or_a_note(console, false);
}

TEST_F(FaultLog, FolderBlockingTheRotationKeepsEveryRecordInAppLog) {
    configure_logging(log_dir());
    capture_stderr();
    // A third of the way in (below the rotation size), app.log.1 becomes a folder: the next
    // rotation cannot move app.log aside, and the records go on to app.log past its limit.
    log_from_three_threads([&] {
        ASSERT_FALSE(fs::exists(log_dir() / "app.log.1"));
        fs::create_directory(log_dir() / "app.log.1");
    });
    const std::string console = captured_stderr();
    shutdown_logging();

    expect_every_record_or_a_note(console, true);
    EXPECT_NE(console.find("Logging error: cannot rotate the log"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(log_dir() / "app.log.1")) << "a folder is never removed or moved";

    const std::string file = read_file(log_dir() / "app.log");
    EXPECT_GT(file.size(), LOG_ROTATE_BYTES);
    const auto in_file = check_records(file, false);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(in_file.count(t) ? in_file.at(t) : 0, PER_THREAD) << "thread " << t;
}

TEST_F(FaultLog, DeletedLogFolderComesBackWithTheNextRecord) {
    configure_logging(log_dir());
    log_info("before");
    capture_stderr();
    // Every writer waits while the folder goes; the first record after it makes it again.
    log_from_three_threads([&] { fs::remove_all(dir.path()); });
    const std::string console = captured_stderr();
    shutdown_logging();

    expect_every_record_or_a_note(console, false);
    EXPECT_EQ(console.find("Logging error"), std::string::npos) << "nothing was lost from the file";
    // About 1.9 MB in all, so app.log has rotated once since the folder came back.
    std::string file;
    for (const char* name : {"app.log.3", "app.log.2", "app.log.1", "app.log"}) {
        const fs::path p = log_dir() / name;
        if (fs::exists(p)) file += read_file(p);
    }
    EXPECT_EQ(file.find("before"), std::string::npos) << "the deleted file's records are gone with it";
    const auto in_file = check_records(file, false);
    for (int t = 0; t < THREADS; ++t)
        EXPECT_EQ(in_file.count(t) ? in_file.at(t) : 0, PER_THREAD - PER_THREAD / 3) << "thread " << t;
}

}  // namespace vorselplimm
