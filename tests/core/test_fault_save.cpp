// A process killed with SIGKILL at any moment of saving the settings leaves a config.json that
// reads back to one of the records it wrote: the previous one or the new one, never a torn file
// and never the defaults that a damaged file would give.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "vorselplimm_autoclicker/config.h"

#include "support/files.h"
#include "support/temp_dir.h"

namespace vorselplimm {
namespace {

namespace fs = std::filesystem;

using vp_test::read_file;

// Every field away from its default, so that a record of the saver cannot pass for defaults.
ClickerConfig saver_record(int counter) {
    ClickerConfig cfg;
    cfg.attack_interval = 0.3;
    cfg.eat_interval = 45.5;
    cfg.eat_duration = 1.25;
    cfg.look_away_pixels = counter;
    cfg.look_away_settle_time = 0.2;
    cfg.look_direction = "up";
    cfg.hotkey = "ctrl+k";
    cfg.theme = "light";
    cfg.startup_animation = false;
    return cfg;
}

// The child: saves records with a rising counter until it is killed.
[[noreturn]] void save_forever(const fs::path& path, int first) {
    try {
        const ConfigManager manager(path);
        for (int k = first;; ++k) manager.save(saver_record(k));
    } catch (...) {
        ::_exit(3);
    }
}

}  // namespace

TEST(FaultSave, KilledWhileSavingLeavesTheOldOrTheNewRecord) {
    const vp_test::TempDir temp("kill");
    const fs::path dir = temp.path();
    const fs::path path = dir / "config.json";
    const ConfigManager manager(path);
    manager.save(saver_record(0));

    constexpr int KILLS = 100;
    constexpr int SPAN = 1'000'000;  // counters of child i lie in [i * SPAN + 1, (i + 1) * SPAN)
    int last = 0;
    int caught_mid_save = 0;
    unsigned seed = 12345;
    for (int i = 0; i < KILLS; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i + 1));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(path, i * SPAN + 1);

        // 0.5 to 8 ms of saving, different each round.
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (seed >> 8) % 7500));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the saver ended by itself: a save failed";

        if (fs::exists(dir / "config.json.tmp")) ++caught_mid_save;
        const ClickerConfig loaded = manager.load();
        const int k = loaded.look_away_pixels;
        ASSERT_EQ(loaded, saver_record(k)) << "not a record the saver wrote";
        ASSERT_EQ(read_file(path), to_settings_text(loaded, "\n")) << "the file is not whole";
        // The previous child's last record or one of this child's.
        ASSERT_GE(k, last);
        ASSERT_LT(k, (i + 1) * SPAN);
        last = k;
    }
    // How often a kill landed between writing the temporary file and the rename: shown for
    // information, it depends on the machine.
    RecordProperty("kills_with_temporary_file_left", caught_mid_save);
}

}  // namespace vorselplimm
