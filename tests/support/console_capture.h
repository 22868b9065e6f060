#pragma once
// Capturing what the process log writes to standard error. The console copy is written by the
// log's own thread, so it is let catch up before a capture starts (no earlier line lands in it)
// and before it ends (no line of this test lands in the next one's).
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "vorselplimm_autoclicker/log_console.h"

namespace vp_test {

inline void capture_stderr() {
    vorselplimm::flush_console_log(std::chrono::seconds(10));
    ::testing::internal::CaptureStderr();
}

inline std::string captured_stderr() {
    vorselplimm::flush_console_log(std::chrono::seconds(10));
    return ::testing::internal::GetCapturedStderr();
}

}  // namespace vp_test
