// GoogleTest entry for the tests of the real window on the X server (support/qt_main.h): the real
// window system, not the offscreen one the widget tests use.
#include <cstdlib>

#include "support/qt_main.h"

int main(int argc, char** argv) {
    if (std::getenv("DISPLAY") != nullptr)
        qputenv("QT_QPA_PLATFORM", "xcb");
    else
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return vp_test::run_qt_tests(argc, argv);
}
