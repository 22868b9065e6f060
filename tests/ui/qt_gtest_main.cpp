// GoogleTest entry for widget tests (support/qt_main.h); the window system is the one the
// environment names (offscreen for these tests).
#include "support/qt_main.h"

int main(int argc, char** argv) { return vp_test::run_qt_tests(argc, argv); }
