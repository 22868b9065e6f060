// File locations and the POSIX file backend, against real temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/files.h"

#include "support/files.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace vorselplimm;

namespace {

// Sets or unsets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    // Puts `value` into the process environment, or removes the variable when it is nullopt. An
    // empty string is a real value here: the variable stays defined.
    void set(const char* name, std::optional<std::string> value) {
        // Only the first call for a name records the old state. EnvironmentAndHome sets
        // VP_TEST_VARIABLE three times; saving on each call would make the destructor restore one
        // of the test's own values.
        if (!_saved.count(name)) {
            const char* old = std::getenv(name);
            // The text is copied at once because setenv or unsetenv may invalidate the pointer
            // getenv returned.
            _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Runs on every way out of the scope, including the early return of a failed ASSERT, so later
    // tests in this process see the original environment.
    ~EnvGuard() {
        for (auto& [name, value] : _saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

private:
    // nullopt marks a variable that was not set before, so it is removed again instead of being
    // left defined as empty.
    std::map<std::string, std::optional<std::string>> _saved;
};

// A fresh folder per test.
class TempDir : public vp_test::TempDir {
public:
    TempDir() : vp_test::TempDir("paths") {}
};

using vp_test::read_file;
using vp_test::write_file;

}  // namespace

TEST(UserDataDir, BaseFollowsAppdataElseXdgElseHome) {
    TempDir tmp;
    const fs::path home = tmp.path() / "home";
    fs::create_directories(home);
    struct Case {
        const char* name;
        std::optional<std::string> appdata;
        std::optional<std::string> xdg;
        fs::path expected_base;
    };
    const Case cases[] = {
        // A folder that does not exist yet is created with all its parents.
        {"appdata names a missing folder", (tmp.path() / "missing" / "roaming").string(), std::nullopt,
         tmp.path() / "missing" / "roaming"},
        {"empty appdata falls back to XDG", std::string(), (tmp.path() / "xdg").string(), tmp.path() / "xdg"},
        {"unset appdata and XDG use ~/.config", std::nullopt, std::nullopt, home / ".config"},
        {"empty XDG is ignored", std::nullopt, std::string(), home / ".config"},
        {"relative XDG is ignored", std::nullopt, std::string("relative/config"), home / ".config"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One guard per case: it restores the environment at the end of each pass, before the next
        // case sets its own values.
        EnvGuard env;
        // HOME points into the temporary folder in every case, so the fallback to ~/.config cannot
        // touch the real user's settings.
        env.set("HOME", home.string());
        env.set("APPDATA", c.appdata);
        env.set("XDG_CONFIG_HOME", c.xdg);

        const fs::path data = c.expected_base / "VorselPlimmAutoClicker";
        // This call comes before the directory check because it is what creates the folder.
        EXPECT_EQ(get_user_data_dir(), data);
        EXPECT_TRUE(fs::is_directory(data));
        EXPECT_EQ(get_log_dir(), data / "logs");
        EXPECT_TRUE(fs::is_directory(data / "logs"));
        EXPECT_EQ(get_config_path(), data / "config.json");
        EXPECT_FALSE(fs::exists(data / "config.json")) << "computing the path must not create the file";
    }
}

TEST(UserDataDir, AppdataIsUsedUnchangedEvenWhenRelative) {
    TempDir tmp;
    EnvGuard env;
    // The working directory belongs to the whole process, so it is saved here and put back before
    // `tmp` goes out of scope.
    const fs::path old_cwd = fs::current_path();
    fs::current_path(tmp.path());
    env.set("APPDATA", "rel");
    // The result stays relative, while the folder itself appears below the working directory,
    // which is `tmp` at this point.
    EXPECT_EQ(get_user_data_dir(), fs::path("rel") / "VorselPlimmAutoClicker");
    EXPECT_TRUE(fs::is_directory(tmp.path() / "rel" / "VorselPlimmAutoClicker"));
    fs::current_path(old_cwd);
}

TEST(UserDataDir, IsCreatedAgainAfterItVanished) {
    TempDir tmp;
    EnvGuard env;
    env.set("APPDATA", tmp.path().string());
    const fs::path data = get_user_data_dir();
    // Removing the folder between calls shows that each getter creates what is missing, rather
    // than relying on an earlier call having done so.
    fs::remove_all(data);
    EXPECT_EQ(get_config_path(), data / "config.json");
    EXPECT_TRUE(fs::is_directory(data));
    fs::remove_all(data);
    get_log_dir();
    EXPECT_TRUE(fs::is_directory(data / "logs"));
}

TEST(UserDataDir, FileInTheWayFailsNamingThePath) {
    TempDir tmp;
    const fs::path data = tmp.path() / "VorselPlimmAutoClicker";
    struct Case {
        const char* name;
        fs::path appdata;
        fs::path obstacle;
        // A plain function pointer lets one table drive three getters with the same signature.
        fs::path (*call)();
    };
    const Case cases[] = {
        {"file as the data folder", tmp.path(), data, &get_user_data_dir},
        {"file as the log folder", tmp.path(), data / "logs", &get_log_dir},
        {"file as a parent of the base", tmp.path() / "parent" / "below", tmp.path() / "parent",
         &get_config_path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EnvGuard env;
        env.set("APPDATA", c.appdata.string());
        // For the log folder case this creates the data folder itself, so that only `logs` is
        // blocked.
        fs::create_directories(c.obstacle.parent_path());
        write_file(c.obstacle, "in the way");
        try {
            c.call();
            // Records the failure without leaving the test, so the cleanup below still runs and
            // the next case starts without the obstacle.
            ADD_FAILURE() << "expected a failure";
        } catch (const std::system_error& e) {
            // A substring match: in the third case a message naming either `parent` or a path
            // below it passes.
            EXPECT_NE(std::string(e.what()).find(c.obstacle.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(read_file(c.obstacle), "in the way") << "the obstacle must be left alone";
        // In the first case the obstacle is `data` itself and is already gone after this call;
        // fs::remove then just returns false. In the third, `data` never existed and remove_all
        // does nothing.
        fs::remove_all(data);
        fs::remove(c.obstacle);
    }
}

TEST(RuntimeBaseDir, SourceRunFindsTheTreeRootAndItsAssets) {
    // The test executable has no assets beside it, so this is a run from the source tree. The
    // tree's root comes from the build: __FILE__ turns relative when a compiler cache rewrites
    // the paths below its base folder.
    const fs::path root = fs::canonical(VP_TEST_SOURCE_ROOT);
    // Paths compare by their text, so the function must return the root with symbolic links
    // resolved, as canonical gives it.
    EXPECT_EQ(get_runtime_base_dir(), root);
    EXPECT_EQ(get_assets_dir(), root / "assets");
    EXPECT_EQ(get_icon_path(), root / "assets" / "vorsel.ico");
}

TEST(PosixFiles, WriteDurablyCreatesAndTruncates) {
    TempDir tmp;
    const fs::path file = tmp.path() / "f.txt";
    platform::write_file_durably(file, "a longer first text");
    // The second text is shorter on purpose: without truncation the file would read "shortger
    // first text".
    platform::write_file_durably(file, "short");
    EXPECT_EQ(read_file(file), "short");
    platform::write_file_durably(file, "");
    EXPECT_EQ(read_file(file), "");
}

TEST(PosixFiles, FailuresNameTheOperationAndPath) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "a folder";
    fs::create_directories(dir / "inside");
    const fs::path file = tmp.path() / "file";
    write_file(file, "old");

    // Runs `call` and requires a system_error whose message contains `needle`.
    auto expect_failure = [](auto&& call, const std::string& needle) {
        try {
            call();
            ADD_FAILURE() << "expected a failure";
        } catch (const std::system_error& e) {
            EXPECT_NE(std::string(e.what()).find(needle), std::string::npos) << e.what();
            // An error_code is true only when nonzero, so an exception thrown without the system's
            // error number fails here.
            EXPECT_TRUE(e.code()) << e.what();
        }
    };
    // The quotes are part of the needle: the path contains a space, and the message must mark
    // where it begins and ends.
    expect_failure([&] { platform::write_file_durably(dir, "x"); }, "\"" + dir.string() + "\"");
    // The parent folder is missing, and the write must fail rather than create it.
    expect_failure([&] { platform::write_file_durably(tmp.path() / "no" / "such", "x"); }, "no/such");
    // Replacing a non-empty folder fails and leaves both in place.
    expect_failure([&] { platform::replace_file(file, dir); }, "cannot rename");
    EXPECT_EQ(read_file(file), "old");
    EXPECT_TRUE(fs::is_directory(dir / "inside"));
}

TEST(PosixFiles, ReplaceFileOverwritesAnExistingFile) {
    TempDir tmp;
    write_file(tmp.path() / "new.tmp", "new");
    write_file(tmp.path() / "target", "old");
    platform::replace_file(tmp.path() / "new.tmp", tmp.path() / "target");
    EXPECT_EQ(read_file(tmp.path() / "target"), "new");
    // The replacement is a move: the source name must be gone afterwards.
    EXPECT_FALSE(fs::exists(tmp.path() / "new.tmp"));
}

TEST(PosixFiles, EnvironmentAndHome) {
    EnvGuard env;
    env.set("VP_TEST_VARIABLE", "wert äö");
    EXPECT_EQ(platform::get_env("VP_TEST_VARIABLE"), "wert äö");
    // Empty and unset must stay distinguishable: "" comes back as an empty string, an unset
    // variable as nullopt.
    env.set("VP_TEST_VARIABLE", "");
    EXPECT_EQ(platform::get_env("VP_TEST_VARIABLE"), "");
    env.set("VP_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(platform::get_env("VP_TEST_VARIABLE"), std::nullopt);

    env.set("HOME", "/some/home");
    EXPECT_EQ(platform::home_dir(), fs::path("/some/home"));
    // Without HOME the password database still knows the user's home.
    env.set("HOME", std::nullopt);
    const auto home = platform::home_dir();
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->is_absolute());

    EXPECT_EQ(platform::text_line_end(), "\n");
    // Looks for this test's own binary, so the name must match the built executable.
    EXPECT_TRUE(fs::exists(platform::executable_dir() / "core_test_paths"));
}
