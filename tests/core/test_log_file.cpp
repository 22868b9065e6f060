// The file side of the log on real files, with a file system whose rename hold and clock the
// test decides: app.log deleted or replaced behind its back, and a rotation that cannot move
// app.log aside (on Windows: another program has it open without sharing delete).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "vorselplimm_autoclicker/log_file.h"

#include "support/files.h"
#include "support/temp_dir.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using vp_test::read_file;
using vp_test::write_file;

class FakeSystem : public LogFileSystem {
public:
    std::error_code hold_for_rename(platform::RenameHold& hold, const fs::path& path) override {
        ++holds;
        if (refuse_hold) return std::make_error_code(std::errc::device_or_resource_busy);
        return LogFileSystem::hold_for_rename(hold, path);
    }
    std::chrono::steady_clock::time_point now() override { return clock; }

    bool refuse_hold = false;
    int holds = 0;
    std::chrono::steady_clock::time_point clock{};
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
    fs::create_directories(logs());
    const std::string full(LIMIT - 2, 'o');
    write_file(at("app.log"), full);
    write_file(at("app.log.1"), "one\n");
    write_file(at("app.log.2"), "two\n");
    write_file(at("app.log.3"), "three\n");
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
        const std::string full(LIMIT - 2, 'o');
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

}  // namespace
}  // namespace vorselplimm
