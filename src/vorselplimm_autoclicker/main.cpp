// Entry point. Start-up failures end the program with their reason on standard error (and, for a
// program that has no console, in a message box); none of them is logged, because until the log
// is configured there is nowhere trustworthy to log to.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/failure_notice.h"
#include "vorselplimm_autoclicker/ui/app.h"

namespace vorselplimm {
namespace {

// Everything up to the window: the data and log folders, the log, the start-up line and the
// settings manager (which reads nothing yet). Throws when a folder or app.log is unusable.
std::unique_ptr<ConfigManager> start_up() {
    const auto log_dir = get_log_dir();
    configure_logging(log_dir);
    log_info("Starting Vorsel Plimm Autoclicker");
    return std::make_unique<ConfigManager>(get_config_path());
}

// The window loads the settings, builds and shows itself; run() returns once it has closed. The
// event loop's own code is not passed on: a closed window is a normal end.
int run_program() {
    auto config_manager = start_up();
    App app(*config_manager);
    app.run();
    return 0;
}

void report_start_up_failure(const char* what) {
    std::string text = "Vorsel Plimm Autoclicker could not start: ";
    text += what;
    std::fputs((text + '\n').c_str(), stderr);
    std::fflush(stderr);
    // Double-clicked, the program has no console to show that line: the same reason in a box,
    // and the program ends once it is closed.
    if (!platform::standard_error_is_read()) platform::show_failure_box("Plimm Control", text);
}

}  // namespace
}  // namespace vorselplimm

int main(int argc, char** argv) {
    // Handed to the QApplication the window creates; Qt keeps using them while it runs.
    vorselplimm::App::set_command_line(argc, argv);
    try {
        return vorselplimm::run_program();
    } catch (const std::exception& e) {
        vorselplimm::report_start_up_failure(e.what());
    } catch (...) {
        vorselplimm::report_start_up_failure("unknown failure");
    }
    return 1;
}
