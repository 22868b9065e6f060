#pragma once
// The body of main() for test programs that build real widgets: a QApplication must exist before
// any widget. Listing the tests (CTest does that to register each case) needs no window system,
// so no QApplication is made for it.
#include <QApplication>

#include <gtest/gtest.h>

namespace vp_test {

inline int run_qt_tests(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace vp_test
