// The file side of the log on real files, with a file system whose rename hold and clock the
// test decides: app.log deleted or replaced behind its back, a rotation that cannot move
// app.log aside (on Windows: another program has it open without sharing delete), a last line
// cut short by an earlier process, and a disk that fills up in the middle of a record.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "vorselplimm_autoclicker/log_file.h"

#include "support/files.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vp_test::read_file;
using vp_test::write_file;

// Every step of a rotation is counted, and any one of them can be made to fail.
class FakeSystem : public LogFileSystem {
public:
    std::error_code move_log(const fs::path& from, const fs::path& to) override {
        ++holds;
        if (refuse_hold) return std::make_error_code(std::errc::device_or_resource_busy);
        return step("move " + from.filename().string() + " " + to.filename().string(),
                    [&] { return LogFileSystem::move_log(from, to); });
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        return step("rename " + from.filename().string() + " " + to.filename().string(),
                    [&] { return LogFileSystem::rename(from, to); });
    }
    std::error_code remove(const fs::path& path) override {
        return step("remove " + path.filename().string(), [&] { return LogFileSystem::remove(path); });
    }
    std::chrono::steady_clock::time_point now() override { return clock; }

    bool refuse_hold = false;
    int holds = 0;
    std::chrono::steady_clock::time_point clock{};
    int fail_step = 0;               // the n-th step from now on fails (1 = the next one), 0: none
    std::vector<std::string> steps;  // what was done or tried, in order

private:
    template <class Act>
    std::error_code step(std::string what, Act act) {
        steps.push_back(std::move(what));
        if (fail_step > 0 && --fail_step == 0) return std::make_error_code(std::errc::io_error);
        return act();
    }
};

constexpr std::uintmax_t LIMIT = 100;

class LogFileTest : public ::testing::Test {
protected:
    fs::path logs() const { return dir.path() / "data" / "logs"; }
    fs::path at(const std::string& name) const { return logs() / name; }

    // Writes `text` plus a line end, its length counted as its bytes.
    LogFile::Outcome put(LogFile& file, const std::string& text) {
        return file.write(text + "\n", text.size() + 1);
    }

    // A fresh log folder with a full app.log (`full`) and all three older copies.
    void full_log_with_copies(const std::string& full) const {
        fs::remove_all(logs());
        fs::create_directories(logs());
        write_file(at("app.log"), full);
        write_file(at("app.log.1"), "one\n");
        write_file(at("app.log.2"), "two\n");
        write_file(at("app.log.3"), "three\n");
    }

    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(logs(), ec))
            out[entry.path().filename().string()] =
                entry.is_directory() ? "<folder>" : read_file(entry.path());
        return out;
    }

    vp_test::TempDir dir{"logfile"};
    FakeSystem system;
};

TEST_F(LogFileTest, AppLogGoneOrReplacedIsOpenedAnewAtItsPath) {
    struct Case {
        const char* what;
        void (*act)(const fs::path& logs);
        const char* kept_aside;  // where the old file went, when it still exists
    };
    const Case cases[] = {
        {"app.log deleted", [](const fs::path& logs) { fs::remove(logs / "app.log"); }, nullptr},
        {"log folder deleted", [](const fs::path& logs) { fs::remove_all(logs); }, nullptr},
        {"data folder deleted", [](const fs::path& logs) { fs::remove_all(logs.parent_path()); }, nullptr},
        {"app.log moved aside and a new one made",
         [](const fs::path& logs) {
             fs::rename(logs / "app.log", logs / "aside.log");
             write_file(logs / "app.log", "someone else's\n");
         },
         "aside.log"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "data");
        fs::create_directories(logs());
        LogFile file(logs(), LIMIT, 3, &system);
        ASSERT_FALSE(file.open());
        ASSERT_TRUE(put(file, "before").written);
        c.act(logs());

        const auto outcome = put(file, "after");
        EXPECT_TRUE(outcome.written);
        EXPECT_FALSE(outcome.failure) << *outcome.failure;
        const std::string expected = c.kept_aside ? "someone else's\nafter\n" : "after\n";
        EXPECT_EQ(read_file(at("app.log")), expected);
        if (c.kept_aside) {
            EXPECT_EQ(read_file(at(c.kept_aside)), "before\n") << "the moved file gets no more";
        }
        EXPECT_TRUE(put(file, "later").written);
        EXPECT_EQ(read_file(at("app.log")), expected + "later\n");
    }
}

TEST_F(LogFileTest, AFileWhereTheFolderBelongsDropsTheRecordUntilItGoes) {
    fs::create_directories(logs());
    LogFile file(logs(), LIMIT, 3, &system);
    ASSERT_FALSE(file.open());
    fs::remove_all(logs());
    write_file(logs(), "in the way");

    const auto outcome = put(file, "lost");
    EXPECT_FALSE(outcome.written);
    ASSERT_TRUE(outcome.failure);
    EXPECT_NE(outcome.failure->find("cannot create the folder"), std::string::npos) << *outcome.failure;

    fs::remove(logs());
    EXPECT_TRUE(put(file, "back").written);
    EXPECT_EQ(read_file(at("app.log")), "back\n");
}

TEST_F(LogFileTest, ARotationThatCannotMoveAppLogLeavesEveryCopyAndIsTriedAgainLater) {
    const std::string full = std::string(LIMIT - 3, 'o') + "\n";
    full_log_with_copies(full);
    LogFile file(logs(), LIMIT, 3, &system);
    ASSERT_FALSE(file.open());
    system.refuse_hold = true;

    // The first record past the limit tries, fails, and goes to app.log all the same.
    auto outcome = put(file, "r1");
    EXPECT_TRUE(outcome.written);
    ASSERT_TRUE(outcome.failure);
    EXPECT_NE(outcome.failure->find("cannot rotate the log"), std::string::npos) << *outcome.failure;
    EXPECT_EQ(system.holds, 1);

    // Within the wait, no try: no diagnostic, every record kept.
    static_assert(LogFile::ROTATION_RETRY > 4s && LogFile::ROTATION_RETRY <= 6s);
    for (const char* r : {"r2", "r3"}) {
        system.clock += 2s;
        outcome = put(file, r);
        EXPECT_TRUE(outcome.written);
        EXPECT_FALSE(outcome.failure);
    }
    EXPECT_EQ(system.holds, 1);

    // After it, another try that fails the same way.
    system.clock += 2s;
    outcome = put(file, "r4");
    EXPECT_TRUE(outcome.written);
    EXPECT_TRUE(outcome.failure);
    EXPECT_EQ(system.holds, 2);

    const std::string grown = full + "r1\nr2\nr3\nr4\n";
    EXPECT_EQ(
        files(),
        (std::map<std::string, std::string>{
            {"app.log", grown}, {"app.log.1", "one\n"}, {"app.log.2", "two\n"}, {"app.log.3", "three\n"}}))
        << "a rotation that could not be done moved or deleted a copy";

    // The other program has let go: the next try rotates as ever.
    system.refuse_hold = false;
    system.clock += LogFile::ROTATION_RETRY;
    outcome = put(file, "r5");
    EXPECT_TRUE(outcome.written);
    EXPECT_FALSE(outcome.failure) << *outcome.failure;
    EXPECT_EQ(
        files(),
        (std::map<std::string, std::string>{
            {"app.log", "r5\n"}, {"app.log.1", grown}, {"app.log.2", "one\n"}, {"app.log.3", "two\n"}}));

    // And the next full file rotates at once: no wait is left over from the failures.
    write_file(at("app.log"), full);
    EXPECT_FALSE(put(file, "r6").failure);
    EXPECT_EQ(read_file(at("app.log")), "r6\n");
    EXPECT_EQ(read_file(at("app.log.1")), full);
}

TEST_F(LogFileTest, AFolderUnderACopysNameStopsTheRotationBeforeAnythingMoves) {
    for (const char* blocked : {"app.log.1", "app.log.2", "app.log.3"}) {
        SCOPED_TRACE(blocked);
        fs::remove_all(logs());
        fs::create_directories(logs());
        const std::string full = std::string(LIMIT - 3, 'o') + "\n";
        write_file(at("app.log"), full);
        for (const char* name : {"app.log.1", "app.log.2", "app.log.3"})
            if (std::string(name) != blocked) write_file(at(name), name);
        fs::create_directories(at(blocked) / "inside");
        const auto before = files();
        LogFile file(logs(), LIMIT, 3, &system);
        ASSERT_FALSE(file.open());

        const auto outcome = put(file, "kept");
        EXPECT_TRUE(outcome.written);
        ASSERT_TRUE(outcome.failure);
        EXPECT_NE(outcome.failure->find(blocked), std::string::npos) << *outcome.failure;
        auto after = before;
        after["app.log"] = full + "kept\n";
        EXPECT_EQ(files(), after);
        EXPECT_TRUE(fs::is_directory(at(blocked) / "inside"));
    }
}

// Each step of a rotation failing in turn: app.log's own move first, so a move that fails has
// touched no copy; a later step puts app.log back. Whichever step fails, no name but app.log and
// its three copies remains, no line but the oldest copy's (which the rotation drops anyway) is
// lost, the record lands in app.log, and the next rotation after the wait goes through.
TEST_F(LogFileTest, EachStepOfARotationFailingLeavesOnlyTheFourNamesAndLosesNothing) {
    const std::string full = std::string(LIMIT - 3, 'o') + "\n";
    const std::string grown = full + "r\n";
    using Files = std::map<std::string, std::string>;
    const std::vector<std::string> all_steps{"move app.log app.log.rotating", "remove app.log.3",
                                             "rename app.log.2 app.log.3", "rename app.log.1 app.log.2",
                                             "rename app.log.rotating app.log.1"};
    struct Case {
        int fail_step;
        Files after;
    };
    const Case cases[] = {
        {1, {{"app.log", grown}, {"app.log.1", "one\n"}, {"app.log.2", "two\n"}, {"app.log.3", "three\n"}}},
        {2, {{"app.log", grown}, {"app.log.1", "one\n"}, {"app.log.2", "two\n"}, {"app.log.3", "three\n"}}},
        {3, {{"app.log", grown}, {"app.log.1", "one\n"}, {"app.log.2", "two\n"}}},
        {4, {{"app.log", grown}, {"app.log.1", "one\n"}, {"app.log.3", "two\n"}}},
        {5, {{"app.log", grown}, {"app.log.2", "one\n"}, {"app.log.3", "two\n"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(all_steps[c.fail_step - 1]);
        full_log_with_copies(full);
        FakeSystem system;
        LogFile file(logs(), LIMIT, 3, &system);
        ASSERT_FALSE(file.open());
        system.fail_step = c.fail_step;

        const auto outcome = put(file, "r");
        EXPECT_TRUE(outcome.written);
        ASSERT_TRUE(outcome.failure);
        EXPECT_NE(outcome.failure->find("cannot rotate the log"), std::string::npos) << *outcome.failure;
        // The step that failed was the last one tried, and putting app.log back the one after it.
        ASSERT_GE(system.steps.size(), static_cast<std::size_t>(c.fail_step));
        EXPECT_EQ(system.steps[c.fail_step - 1], all_steps[c.fail_step - 1]);
        if (c.fail_step > 1) {
            EXPECT_EQ(system.steps.back(), "rename app.log.rotating app.log");
        }
        EXPECT_EQ(files(), c.after);

        // The next try rotates what is there.
        system.clock += LogFile::ROTATION_RETRY;
        EXPECT_FALSE(put(file, "next").failure);
        EXPECT_EQ(read_file(at("app.log")), "next\n");
        EXPECT_EQ(read_file(at("app.log.1")), grown);
    }
}

// On a real file system: a folder where app.log is moved aside makes that move fail for real
// (a file cannot replace a folder), and every copy stays where it was.
TEST_F(LogFileTest, ARealMoveOfAppLogThatFailsLeavesEveryCopy) {
    const std::string full = std::string(LIMIT - 3, 'o') + "\n";
    full_log_with_copies(full);
    fs::create_directories(at("app.log.rotating") / "inside");
    LogFile file(logs(), LIMIT, 3);
    ASSERT_FALSE(file.open());

    const auto outcome = put(file, "r");
    EXPECT_TRUE(outcome.written);
    ASSERT_TRUE(outcome.failure);
    EXPECT_EQ(files(), (std::map<std::string, std::string>{{"app.log", full + "r\n"},
                                                           {"app.log.1", "one\n"},
                                                           {"app.log.2", "two\n"},
                                                           {"app.log.3", "three\n"},
                                                           {"app.log.rotating", "<folder>"}}));
}

// A process that ended in the middle of a rotation, with app.log moved aside: the next start
// takes it up again as app.log.
TEST_F(LogFileTest, AppLogLeftAsideByARotationCutShortIsTakenUpAgain) {
    fs::create_directories(logs());
    write_file(at("app.log.rotating"), "earlier\n");
    write_file(at("app.log.1"), "one\n");
    LogFile file(logs(), LIMIT, 3, &system);
    ASSERT_FALSE(file.open());
    EXPECT_TRUE(put(file, "later").written);
    EXPECT_EQ(files(),
              (std::map<std::string, std::string>{{"app.log", "earlier\nlater\n"}, {"app.log.1", "one\n"}}));
}

// A process that ended in the middle of a record left its last line without its line end: the
// next one begins on a line of its own, and only that one gets a line end before it. A lone CR is
// the first half of a CR LF and gets the rest of the line end.
TEST_F(LogFileTest, ALastLineCutShortGetsItsLineEndBeforeTheFirstRecord) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "r\ns\n"},
        {"whole\n", "whole\nr\ns\n"},
        {"whole\r\n", "whole\r\nr\ns\n"},
        {"2026-12-18 04:40:15,113 | ERROR | Autocl", "2026-12-18 04:40:15,113 | ERROR | Autocl\nr\ns\n"},
        {"cut after the CR\r", "cut after the CR\r\nr\ns\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.before)));
        fs::remove_all(logs());
        fs::create_directories(logs());
        write_file(at("app.log"), c.before);
        LogFile file(logs(), LIMIT, 3, &system);
        ASSERT_FALSE(file.open());
        EXPECT_TRUE(put(file, "r").written);
        EXPECT_TRUE(put(file, "s").written);
        EXPECT_EQ(read_file(at("app.log")), c.after);
    }

    // A file that replaces app.log while it is open is looked at as it is opened, too.
    LogFile file(logs(), LIMIT, 3, &system);
    ASSERT_FALSE(file.open());
    fs::remove(at("app.log"));
    write_file(at("app.log"), "someone else's");
    EXPECT_TRUE(put(file, "t").written);
    EXPECT_EQ(read_file(at("app.log")), "someone else's\nt\n");
}

// The line end owed counts in the size test like any line end, and a file that rotates away keeps
// its last line as it found it: the new app.log owes nothing.
TEST_F(LogFileTest, TheLineEndOwedCountsInTheSizeTestAndStaysOutOfARotatedFile) {
    for (const std::uintmax_t torn : {LIMIT - 4, LIMIT - 3}) {
        SCOPED_TRACE(torn);
        fs::remove_all(logs());
        fs::create_directories(logs());
        const std::string before(torn, 'o');
        write_file(at("app.log"), before);
        LogFile file(logs(), LIMIT, 3, &system);
        ASSERT_FALSE(file.open());
        const auto outcome = put(file, "r");  // 2 counted, and 1 for the line end owed
        EXPECT_TRUE(outcome.written);
        EXPECT_FALSE(outcome.failure) << *outcome.failure;
        if (torn + 1 + 2 < LIMIT) {
            EXPECT_EQ(files(), (std::map<std::string, std::string>{{"app.log", before + "\nr\n"}}));
        } else {
            EXPECT_EQ(files(),
                      (std::map<std::string, std::string>{{"app.log", "r\n"}, {"app.log.1", before}}));
        }
    }
}

// A disk that fills up in the middle of a record, for real: the system takes the first bytes and
// refuses the rest. The record is taken back whole, so app.log still ends in a whole line; it is
// not counted in the size test either, and once there is room again the next record follows the
// last whole one.
TEST(LogFileOnAFullDisk, ARecordThatDoesNotFitIsTakenBackWhole) {
    const vp_test::TempDir dir("logfull");
    const vp_test::TinyDisk disk(dir.path() / "disk", 3);
    if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
    const auto page = static_cast<std::size_t>(vp_test::TinyDisk::page());
    const fs::path log = disk.path() / "app.log";
    // Two pages less 40 bytes of whole lines, and a page of something else: 40 bytes are left.
    std::string before;
    while (before.size() < 2 * page - 40 - 64) before += std::string(63, 'w') + "\n";
    before += std::string(2 * page - 40 - before.size() - 1, 'w') + "\n";
    write_file(log, before);
    write_file(disk.path() / "other", std::string(page, 'x'));
    ASSERT_EQ(read_file(log).size(), 2 * page - 40);

    const std::string record = std::string(99, 'r') + "\n";
    // A limit that the record taken back would reach if it were counted.
    LogFile file(disk.path(), before.size() + record.size() + 1, 3);
    ASSERT_FALSE(file.open());
    const auto outcome = file.write(record, record.size());
    EXPECT_FALSE(outcome.written);
    ASSERT_TRUE(outcome.failure);
    EXPECT_NE(outcome.failure->find("cannot write to"), std::string::npos) << *outcome.failure;
    EXPECT_EQ(outcome.failure->find("taken back"), std::string::npos) << *outcome.failure;
    EXPECT_EQ(read_file(log), before) << "no part of the record stays";

    fs::remove(disk.path() / "other");
    const auto next = file.write(record, record.size());
    EXPECT_TRUE(next.written);
    EXPECT_FALSE(next.failure) << *next.failure;
    EXPECT_EQ(read_file(log), before + record);
    EXPECT_FALSE(fs::exists(disk.path() / "app.log.1")) << "the record taken back was counted";
}

}  // namespace
}  // namespace vorselplimm
