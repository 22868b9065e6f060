// The process log against real files in a temporary folder: line format, both outputs, size
// rotation, traces, failures and concurrent callers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vorselplimm_autoclicker/log_console.h"
#include "vorselplimm_autoclicker/log_record.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/platform/traced_error.h"

#include "support/console_capture.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace vorselplimm;

namespace {

// The stamp takes 23 characters, each " | " takes 3 and "INFO" takes 4, which makes 33. "ERROR" is
// one letter longer, so the tests cut those lines at PREFIX + 1.
constexpr std::size_t PREFIX = 33;  // "YYYY-MM-DD HH:MM:SS,mmm | INFO | "

using vp_test::capture_stderr;
using vp_test::captured_stderr;

using vp_test::read_file;
using vp_test::write_file;

// Splits text at its line ends. A final line end adds no empty entry, and empty text gives an
// empty list, so the size of the result is the number of lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            // Text cut off before its line end gets a marker, so comparing the line with the
            // expected words fails instead of passing unnoticed.
            lines.push_back(text.substr(start) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

// "YYYY-MM-DD HH:MM:SS,mmm" followed by " | <level> | ".
bool has_prefix(const std::string& line, const std::string& level) {
    // Here 'd' stands for a digit, and the other characters must match as they are.
    const std::string shape = "dddd-dd-dd dd:dd:dd,ddd";
    // Has to come before the loop, which indexes the line by the shape's length; it also keeps the
    // position given to compare() within the line.
    if (line.size() < shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    const std::string tail = " | " + level + " | ";
    return line.compare(shape.size(), tail.size(), tail) == 0;
}

// A file of `size` bytes made of whole 100-byte lines plus one shorter line.
std::string filler(std::size_t size) {
    // filler(999'932) gives 9,999 lines of 100 bytes and then 31 letters with a line end. The size
    // must be exact to the byte, because the rotation tests work a few bytes from the limit.
    std::string text;
    while (text.size() + 100 <= size) text += std::string(99, 'o') + "\n";
    if (text.size() < size) text += std::string(size - text.size() - 1, 'o') + "\n";
    return text;
}

// Gives a test its own folder. TearDown also runs after a failed ASSERT and before the members are
// destroyed, so logging is shut down while the folder still exists. Tests that shut logging down
// themselves to read the files go through a second shutdown here.
class LogTest : public ::testing::Test {
protected:
    void TearDown() override { shutdown_logging(); }
    fs::path log() const { return dir.path() / "app.log"; }
    vp_test::TempDir dir{"log"};
};

}  // namespace

TEST(LogTime, MillisecondsAreTruncatedAndNeverCarryIntoTheNextSecond) {
    using namespace std::chrono;
    // A whole second, 09:05:03 UTC on 7 March 2025, so that the offsets below are the sole source
    // of milliseconds.
    const sys_seconds second{seconds{1741338303}};
    const std::string whole = format_log_time(second);
    ASSERT_EQ(whole.size(), 23u) << whole;
    // The added text completes a record's prefix, which lets has_prefix check the shape of a bare
    // stamp.
    EXPECT_TRUE(has_prefix(whole + " | INFO | ", "INFO")) << whole;
    EXPECT_EQ(whole.substr(19), ",000");
    struct Case {
        nanoseconds offset;
        const char* millis;
    };
    // 999,900 microseconds are 999.9 ms: rounding would give 1000 and need a carry into the
    // seconds, while truncating gives 999. The 42 and 1 ms cases check the padding to three
    // digits.
    const Case cases[] = {
        {microseconds{999'900}, ",999"},
        {nanoseconds{999'999'999}, ",999"},
        {microseconds{42'999}, ",042"},
        {milliseconds{1}, ",001"},
    };
    for (const auto& c : cases) {
        const std::string stamp = format_log_time(system_clock::time_point(
            duration_cast<system_clock::duration>(second.time_since_epoch() + c.offset)));
        EXPECT_EQ(stamp.substr(0, 19), whole.substr(0, 19)) << stamp;
        EXPECT_EQ(stamp.substr(19), c.millis) << stamp;
    }
}

// The stamp is local time by the zone's own rules, daylight saving time included.
TEST(LogTime, IsTheLocalTimeOfTheZoneInForce) {
    using namespace std::chrono;
    const char* before = std::getenv("TZ");
    // Copied because the setenv calls below may invalidate the text getenv points to. Afterwards
    // the pointer serves just to tell an unset TZ from one that was set, even to nothing.
    const std::string saved = before != nullptr ? before : "";
    struct Case {
        const char* zone;
        sys_seconds when;
        const char* stamp;
    };
    // These are POSIX rule strings, which carry their own offsets and switching dates. The same
    // instant reads 09:05:03 in UTC and 10:05:03 in winter CET; the July one, 11:05:03 UTC, reads
    // 13:05:03 with summer time. In the last case the zone is five hours behind, so 23:59:59 UTC
    // becomes 18:59:59.
    const Case cases[] = {
        {"UTC0", sys_seconds{seconds{1741338303}}, "2025-03-07 09:05:03,000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", sys_seconds{seconds{1741338303}}, "2025-03-07 10:05:03,000"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", sys_seconds{seconds{1751886303}}, "2025-07-07 13:05:03,000"},
        {"EST5EDT,M3.2.0,M11.1.0", sys_seconds{seconds{1735689599}}, "2024-12-31 18:59:59,000"},
    };
    for (const Case& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // EXPECT rather than ASSERT: a mismatch must not leave the function before TZ is put back
        // for the tests that follow.
        EXPECT_EQ(format_log_time(c.when), c.stamp) << c.zone;
    }
    if (before != nullptr)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(LogTest, BothOutputsGetTheSameLinesAndEarlierContentStays) {
    write_file(log(), "an earlier run\n");
    configure_logging(dir.path());
    capture_stderr();
    log_info("Starting Vorsel Plimm Autoclicker");
    // The line end, the separator, the percent sign and the braces must come out as written, so a
    // message cannot be taken for a format string.
    log_info("two\nlines | with 100% {} braces");
    const std::string console = captured_stderr();

    const std::string file = read_file(log());
    ASSERT_EQ(file.rfind("an earlier run\n", 0), 0u) << file;
    // The earlier line is 15 bytes with its line end. What follows must equal the console copy
    // byte for byte, stamps included, so both outputs have to show the same time for a record.
    EXPECT_EQ(file.substr(15), console);
    const auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 4u) << file;
    EXPECT_TRUE(has_prefix(lines[1], "INFO"));
    EXPECT_EQ(lines[1].substr(PREFIX), "Starting Vorsel Plimm Autoclicker");
    EXPECT_TRUE(has_prefix(lines[2], "INFO"));
    EXPECT_EQ(lines[2].substr(PREFIX), "two");
    EXPECT_EQ(lines[3], "lines | with 100% {} braces") << "continuation lines carry no prefix";
}

TEST_F(LogTest, OpenFailureThrowsNamingThePath) {
    fs::create_directories(log());  // a folder where app.log belongs
    try {
        configure_logging(dir.path());
        // FAIL returns from the test and throws nothing, so the handler below cannot mistake it
        // for the expected error.
        FAIL() << "expected a failure";
    } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find(log().string()), std::string::npos) << e.what();
    }
}

TEST_F(LogTest, RotationBoundaryCountsTheLineEndAsOneCharacter) {
    struct Case {
        std::size_t line_length;  // without the line end
        bool rotates;
    };
    // 999,900 in the file plus 99 and the line end makes 1,000,000, which rotates; with 98 the sum
    // is 999,999, which still fits. Reaching the limit is thus enough to rotate.
    for (const Case c : {Case{99, true}, Case{98, false}}) {
        SCOPED_TRACE(c.line_length);
        // Starts from an empty folder, or the app.log.1 left by the first case would fail the
        // second one's check that none exists.
        fs::remove_all(dir.path());
        fs::create_directories(dir.path());
        const std::string old = filler(999'900);
        write_file(log(), old);
        configure_logging(dir.path());
        capture_stderr();
        // The prefix is part of the line length, so the message is 66 or 65 characters long.
        log_info(std::string(c.line_length - PREFIX, 'm'));
        captured_stderr();
        shutdown_logging();

        const std::string current = read_file(log());
        if (c.rotates) {
            EXPECT_EQ(read_file(dir.path() / "app.log.1"), old);
            EXPECT_EQ(current.size(), c.line_length + 1);
            EXPECT_TRUE(has_prefix(current, "INFO"));
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "app.log.1"));
            EXPECT_EQ(current.size(), old.size() + c.line_length + 1);
            EXPECT_EQ(current.rfind(old, 0), 0u);
        }
    }
}

TEST_F(LogTest, RotationSizeTestCountsCharactersNotBytes) {
    // A line of 33 + 33 characters, 32 of them two bytes long: 999,932 + 67 = 999,999 counted,
    // although its bytes would take the file past the limit.
    write_file(log(), filler(999'932));
    configure_logging(dir.path());
    capture_stderr();
    std::string ue;
    // Two bytes in UTF-8 but one character. The record comes to 67 characters and 99 bytes, so by
    // bytes the file would reach 1,000,031.
    for (int i = 0; i < 32; ++i) ue += "ü";
    log_info(ue + "x");  // 33 characters
    captured_stderr();
    EXPECT_FALSE(fs::exists(dir.path() / "app.log.1")) << "999,999 counted must not rotate";
    capture_stderr();
    log_info("");  // the file is now past the limit in bytes
    captured_stderr();
    EXPECT_TRUE(fs::exists(dir.path() / "app.log.1"));
}

TEST_F(LogTest, RotationKeepsThreeOlderCopies) {
    // The new record is 33 + 14 + 1 = 48 characters, far more than the 10 left below the limit, so
    // this one call sets off the rotation.
    write_file(log(), filler(999'990));
    write_file(dir.path() / "app.log.1", "one\n");
    write_file(dir.path() / "app.log.2", "two\n");
    write_file(dir.path() / "app.log.3", "three\n");
    configure_logging(dir.path());
    capture_stderr();
    log_info("the new record");
    captured_stderr();
    shutdown_logging();

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        names.insert(entry.path().filename().string());
    // Comparing the whole set of names also catches a fourth copy or a leftover temporary file.
    // The copies each move up one number, and the old app.log.3 with "three" is the one that goes.
    EXPECT_EQ(names, (std::set<std::string>{"app.log", "app.log.1", "app.log.2", "app.log.3"}));
    const auto lines = lines_of(read_file(log()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(PREFIX), "the new record");
    EXPECT_EQ(read_file(dir.path() / "app.log.1"), filler(999'990));
    EXPECT_EQ(read_file(dir.path() / "app.log.2"), "one\n");
    EXPECT_EQ(read_file(dir.path() / "app.log.3"), "two\n");
}

namespace {

// A named function of its own, so that the test can look for its name and this source file in the
// trace's origin line.
[[noreturn]] void fail_traced() { platform::throw_runtime("the mouse went away"); }

}  // namespace

TEST_F(LogTest, TraceLinesFollowTheErrorLineWithoutPrefix) {
    configure_logging(dir.path());
    capture_stderr();
    try {
        fail_traced();
    } catch (...) {
        // log_exception is given the message alone and has to find the error in flight by itself,
        // so it is called from inside the handler.
        log_exception("Autoclicker worker crashed");
    }
    try {
        // Thrown the ordinary way, without platform::throw_runtime, so no origin goes with it and
        // the trace has to say so.
        throw std::out_of_range("index 7");
    } catch (...) {
        log_exception("Failed to apply settings");
    }
    try {
        try {
            throw std::runtime_error("inner cause");
        } catch (...) {
            // Called while the inner error is being handled, which is how the new exception comes
            // to carry it. The trace must then show both, the cause first.
            std::throw_with_nested(std::logic_error("outer"));
        }
    } catch (...) {
        log_exception("Hotkey listener error");
    }
    try {
        // Not derived from std::exception, so there is no what() to print; the trace ends with the
        // type's name instead.
        throw 42;
    } catch (...) {
        log_exception("odd");
    }
    captured_stderr();

    const auto lines = lines_of(read_file(log()));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(has_prefix(lines[0], "ERROR"));
    EXPECT_EQ(lines[0].substr(PREFIX + 1), "Autoclicker worker crashed");
    EXPECT_NE(lines[1].find("test_logging.cpp:"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("fail_traced"), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "vorselplimm::platform::RuntimeFailure: the mouse went away");

    // Every line after an ERROR line up to the next record belongs to its trace and has no prefix.
    std::vector<std::vector<std::string>> records;
    // Groups the lines into one list per record: the message first, without its prefix, then the
    // trace lines as they stand.
    for (const auto& line : lines) {
        if (has_prefix(line, "ERROR"))
            records.push_back({line.substr(PREFIX + 1)});
        else
            records.back().push_back(line);
    }
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[1],
              (std::vector<std::string>{"Failed to apply settings", "Raised at: (origin not recorded)",
                                        "std::out_of_range: index 7"}));
    ASSERT_GE(records[2].size(), 5u);
    EXPECT_EQ(records[2][0], "Hotkey listener error");
    EXPECT_EQ(records[2][2], "std::runtime_error: inner cause");
    EXPECT_EQ(records[2].back(), "std::logic_error: outer") << "the outer failure comes last";
    EXPECT_EQ(records[3].back(), "int");
}

TEST_F(LogTest, ARecordWithATraceLandsWholeInTheNewFile) {
    // Leaves 50 bytes below the limit. The error line alone takes 34 + 26 + 1 = 61, so the
    // rotation falls due at this record.
    const std::string old = filler(999'950);
    write_file(log(), old);
    configure_logging(dir.path());
    capture_stderr();
    try {
        throw std::runtime_error("first line\nsecond line of the description");
    } catch (...) {
        log_exception("Autoclicker worker crashed");
    }
    captured_stderr();
    // The old file must be unchanged: no part of the new record, such as its first line, may end
    // up there while the trace goes to the new file.
    EXPECT_EQ(read_file(dir.path() / "app.log.1"), old);
    const auto lines = lines_of(read_file(log()));
    // The error line, the origin line and a description of two lines, since the line end inside
    // what() is kept.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(has_prefix(lines[0], "ERROR"));
    EXPECT_EQ(lines[2], "std::runtime_error: first line");
    EXPECT_EQ(lines[3], "second line of the description");
}

// The retry after a while and the rotation once the obstacle has gone: test_log_file.cpp.
TEST_F(LogTest, FailedRotationKeepsTheRecordsInAppLogWithADiagnostic) {
    const std::string old = filler(999'990);
    write_file(log(), old);
    fs::create_directories(dir.path() / "app.log.1");  // cannot be rotated away
    configure_logging(dir.path());

    capture_stderr();
    log_info("past the limit");
    // A second record shows that app.log stays open for writing after the failed rotation, though
    // it is already past the limit.
    log_info("and on");
    const std::string console = captured_stderr();
    EXPECT_NE(console.find("Logging error: cannot rotate the log"), std::string::npos) << console;
    EXPECT_NE(console.find("app.log.1"), std::string::npos) << console;
    EXPECT_EQ(console.find("record dropped"), std::string::npos) << console;
    EXPECT_NE(console.find("past the limit"), std::string::npos) << "the console copy still goes out";
    EXPECT_TRUE(fs::is_directory(dir.path() / "app.log.1")) << "a folder is never deleted or moved";

    const std::string file = read_file(log());
    ASSERT_EQ(file.rfind(old, 0), 0u);
    const auto lines = lines_of(file.substr(old.size()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(PREFIX), "past the limit");
    EXPECT_EQ(lines[1].substr(PREFIX), "and on");
}

TEST_F(LogTest, ConcurrentRecordsNeverInterleaveEvenAcrossARotation) {
    // Leaves 10,000 bytes. The 1,440 event records take at least 84 bytes each, about 121,000
    // together, so the rotation comes early in the run, with the threads still writing. The total
    // stays far from the further 1,000,000 that a second rotation would need.
    write_file(log(), filler(990'000));
    configure_logging(dir.path());
    constexpr int THREADS = 4;
    constexpr int PER_THREAD = 400;
    capture_stderr();
    {
        // The threads join when this vector goes out of scope, so the captured text and the files
        // are read after the last record has been logged.
        std::vector<std::jthread> threads;
        for (int t = 0; t < THREADS; ++t) {
            threads.emplace_back([t] {
                for (int i = 0; i < PER_THREAD; ++i) {
                    // Thread and index together make an id that no other record has, so a trace
                    // can be matched to its own error line and lost records can be counted.
                    const std::string id = std::to_string(t) + "-" + std::to_string(i);
                    if (i % 10 == 0) {
                        try {
                            throw std::runtime_error("why " + id);
                        } catch (...) {
                            log_exception("failure " + id);
                        }
                    } else {
                        log_info("event " + id + " " + std::string(40, 'x'));
                    }
                }
            });
        }
    }
    const std::string console = captured_stderr();
    shutdown_logging();
    ASSERT_TRUE(fs::exists(dir.path() / "app.log.1")) << "the run should cross a rotation";

    // Each output has its own lock, so the two may order records differently; each must hold
    // every record whole.
    const std::string file = read_file(dir.path() / "app.log.1").substr(990'000) + read_file(log());
    // The file text is app.log.1 without its 990,000 bytes of filler, followed by app.log, which
    // puts the records back in the order they were written.
    for (const std::string* text : {&file, &console}) {
        SCOPED_TRACE(text == &file ? "file" : "console");
        const auto lines = lines_of(*text);
        std::set<std::string> seen;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (has_prefix(line, "INFO")) {
                seen.insert(line.substr(PREFIX));
            } else if (has_prefix(line, "ERROR")) {
                const std::string id = line.substr(PREFIX + 1 + 8);  // after "failure "
                // Makes sure both trace lines exist before they are read; a record cut short at
                // the end of the text fails here.
                ASSERT_LT(i + 2, lines.size());
                ASSERT_EQ(lines[i + 1], "Raised at: (origin not recorded)");
                ASSERT_EQ(lines[i + 2], "std::runtime_error: why " + id);
                seen.insert(line.substr(PREFIX + 1));
                // Steps over the two trace lines just checked. A trace line met anywhere else has
                // no prefix and is reported as stray, which is how mixed records show up.
                i += 2;
            } else {
                FAIL() << "stray line: " << line;
            }
        }
        EXPECT_EQ(seen.size(), std::size_t{THREADS * PER_THREAD});
    }
}

// Standard error into a pipe that nobody reads: logging goes on at full speed, app.log gets every
// record in order, and once the pipe is read again the console says how many records it dropped
// and carries on with the records that came after.
TEST_F(LogTest, AConsoleThatTakesNothingNeverHoldsUpTheCaller) {
    constexpr int RECORDS = 20'000;  // far more than the pipe and the console's queue hold
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::fcntl(pipe_fds[0], F_SETPIPE_SZ, 4096);
    // Keeps the real standard error so that it can be put back. After dup2, descriptor 2 is the
    // one write end left open in this test.
    const int saved_stderr = ::dup(2);
    ASSERT_EQ(::dup2(pipe_fds[1], 2), 2);
    ::close(pipe_fds[1]);
    configure_logging(dir.path());

    std::atomic<bool> done{false};
    // Logs from a thread of its own, so that the test can give up waiting after 60 seconds instead
    // of hanging with it.
    std::thread logger([&] {
        for (int i = 0; i < RECORDS; ++i) log_info("record " + std::to_string(i));
        done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Taken before the reader starts: emptying the pipe could free a stuck logger, and reading the
    // flag later would then hide that it had been held up.
    const bool finished = done;

    // Read the pipe again (also when the logger is stuck, so that it can end).
    std::string console;
    std::thread reader([&] {
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
            // read returns 0 once the pipe has no writer left, which happens when descriptor 2 is
            // pointed back at the saved standard error.
            if (n <= 0) break;
            console.append(buf, static_cast<std::size_t>(n));
        }
    });
    logger.join();
    // Lets the queue empty before the next record is logged, so that this record finds room and is
    // not dropped too.
    EXPECT_TRUE(flush_console_log(std::chrono::seconds(30)));
    log_info("after the pipe was read again");
    // The last record must be in the pipe before standard error is switched back, or it would miss
    // the text under test.
    EXPECT_TRUE(flush_console_log(std::chrono::seconds(30)));
    ::dup2(saved_stderr, 2);  // the pipe's last writer goes: the reader sees its end
    ::close(saved_stderr);
    // Only the reader touches the console text until this join; after it the test may use the
    // text.
    reader.join();
    ::close(pipe_fds[0]);
    // Checked this late because a failed ASSERT leaves the test at once, which earlier would have
    // skipped the joins and left standard error in the pipe.
    ASSERT_TRUE(finished) << "logging was held up by standard error";

    const auto file = lines_of(read_file(log()));
    ASSERT_EQ(file.size(), static_cast<std::size_t>(RECORDS) + 1);
    // Samples 21 records, from 0 to 19,940. With the exact count above, a shift in the order would
    // show in the numbers.
    for (int i = 0; i < RECORDS; i += 997) EXPECT_EQ(file[i].substr(PREFIX), "record " + std::to_string(i));
    EXPECT_EQ(file.back().substr(PREFIX), "after the pipe was read again");

    // The console: records in order with one gap, the note on the gap, then the rest.
    const auto lines = lines_of(console);
    int records = 0;
    int last = -1;
    unsigned long long dropped = 0;
    bool in_order = true;
    for (const auto& line : lines) {
        if (line.rfind("Logging: ", 0) == 0) {
            // The count is still zero when the first note arrives, so a second note fails here.
            ASSERT_EQ(dropped, 0u) << "one note per gap: " << line;
            // The number starts after the 9 characters of "Logging: ", and stoull stops at the
            // first character that is not a digit.
            dropped = std::stoull(line.substr(9));
            EXPECT_NE(line.find("dropped from standard error"), std::string::npos) << line;
            continue;
        }
        ASSERT_TRUE(has_prefix(line, "INFO")) << line;
        const std::string message = line.substr(PREFIX);
        // Left out of the count, as it is not one of the numbered records.
        if (message == "after the pipe was read again") continue;
        const int n = std::stoi(message.substr(7));
        in_order = in_order && n > last;
        last = n;
        ++records;
    }
    EXPECT_TRUE(in_order);
    EXPECT_GT(dropped, 0u) << "the queue is bounded, so some records were dropped";
    // Written and dropped records must add up to the 20,000 logged, so the note's number has to be
    // exact.
    EXPECT_EQ(records + dropped, static_cast<unsigned long long>(RECORDS));
    EXPECT_EQ(lines.back().substr(PREFIX), "after the pipe was read again");
}

// Standard error into a pipe whose reader has gone (`program 2>&1 | head` once head is done): the
// console's writes fail, SIGPIPE does not end the process, and app.log goes on.
TEST_F(LogTest, AConsoleWhoseReaderWentAwayDoesNotEndTheProcess) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ::close(pipe_fds[0]);
    const int saved_stderr = ::dup(2);
    ASSERT_EQ(::dup2(pipe_fds[1], 2), 2);
    ::close(pipe_fds[1]);
    configure_logging(dir.path());
    for (int i = 0; i < 100; ++i) log_info("record " + std::to_string(i));
    // The flush must report success although the writes fail: records that cannot be delivered may
    // not keep it waiting until the time runs out.
    EXPECT_TRUE(flush_console_log(std::chrono::seconds(30)));
    ::dup2(saved_stderr, 2);
    ::close(saved_stderr);
    const auto file = lines_of(read_file(log()));
    ASSERT_EQ(file.size(), 100u);
    EXPECT_EQ(file.back().substr(PREFIX), "record 99");
}
