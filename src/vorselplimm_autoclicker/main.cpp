// Entry point. Start-up failures end the program with their reason on standard error (and, for a
// program that has no console, in a message box); none of them is logged, because until the log
// is configured there is nowhere trustworthy to log to.
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/guarded_mouse.h"
#include "vorselplimm_autoclicker/guardian_keeper.h"
#include "vorselplimm_autoclicker/logging_setup.h"
#include "vorselplimm_autoclicker/paths.h"
#include "vorselplimm_autoclicker/platform/desktop.h"
#include "vorselplimm_autoclicker/platform/failure_notice.h"
#include "vorselplimm_autoclicker/platform/files.h"
#include "vorselplimm_autoclicker/platform/guardian.h"
#include "vorselplimm_autoclicker/platform/termination.h"
#include "vorselplimm_autoclicker/platform/single_instance.h"
#include "vorselplimm_autoclicker/platform/timing.h"
#include "vorselplimm_autoclicker/platform/toolkit_connection.h"
#include "vorselplimm_autoclicker/ui/app.h"

namespace vorselplimm {
namespace {

// Everything up to the window: the data and log folders, the log, the start-up line and the
// settings manager (which reads nothing yet). Throws when a folder or app.log is unusable.
std::unique_ptr<ConfigManager> start_up() {
    const auto log_dir = get_log_dir();
    configure_logging(log_dir);
    route_qt_messages();
    log_info("Starting Vorsel Plimm Autoclicker");
    if (auto note = platform::desktop_limitations()) log_info(*note);
    return std::make_unique<ConfigManager>(get_config_path());
}

void print_line(const std::string& text) {
    std::fputs((text + '\n').c_str(), stderr);
    std::fflush(stderr);
}

// Connects the running copy's "show yourself" requests to the window for as long as it exists.
class ShowRequests {
public:
    ShowRequests(platform::InstanceOwner& owner, App& app) : _owner(owner) {
        _owner.set_show_handler([&app]() { app.request_show(); });
    }
    ~ShowRequests() { _owner.set_show_handler({}); }
    ShowRequests(const ShowRequests&) = delete;
    ShowRequests& operator=(const ShowRequests&) = delete;

private:
    platform::InstanceOwner& _owner;
};

// The guardian for this run, started once the log is set up; nothing when it could not start (the
// program works without it, as it did before there was one). A guardian that ends while the
// program runs is replaced (GuardianKeeper) until the program closes. Its goodbye is said when
// this object goes, after the window and its engine: by then nothing is held any more.
class GuardianForRun {
public:
    explicit GuardianForRun(const std::filesystem::path& data_dir) {
        try {
            _guardian = platform::start_guardian(get_guardian_path(), data_dir);
        } catch (...) {
            log_exception(
                "The guardian, which releases held buttons should the program be killed, did not start");
            return;
        }
        _keeper =
            std::make_unique<GuardianKeeper>(_guardian, [](const std::string& line) { log_error(line); });
        // A termination signal closes the program: a guardian that goes with it is no loss.
        _closing_release = platform::register_release(_keeper->closing_call());
    }
    ~GuardianForRun() {
        if (_keeper) {
            platform::unregister_release(_closing_release);
            _keeper.reset();
        }
        if (_guardian) _guardian->say_goodbye();
    }
    GuardianForRun(const GuardianForRun&) = delete;
    GuardianForRun& operator=(const GuardianForRun&) = delete;

    // The window has closed: the program ends now, and a guardian that ends from here on is not
    // replaced.
    void closing() const {
        if (_keeper) _keeper->closing();
    }

    // The system's mouse, with every press, release and move told to the guardian.
    AppPlatform platform() const {
        AppPlatform p = AppPlatform::system();
        if (!_guardian) return p;
        std::shared_ptr<platform::GuardianShared> shared(_guardian, &_guardian->shared());
        p.make_mouse = [shared]() { return guard_mouse(platform::make_mouse(), shared); };
        return p;
    }

private:
    std::shared_ptr<platform::Guardian> _guardian;
    std::unique_ptr<GuardianKeeper> _keeper;
    int _closing_release = 0;
};

// The window loads the settings, builds and shows itself; run() returns once it has closed. The
// event loop's own code is not passed on: a closed window is a normal end.
// `argc` and `argv` are main's: the QApplication keeps using them while it runs.
int run_program(int& argc, char** argv) {
    // One copy per user data folder. A later start asks the running copy to show its window and
    // ends here, before it has touched the settings or the log.
    const auto data_dir = get_user_data_dir();
    platform::InstanceClaim claim = platform::claim_instance(data_dir);
    if (!claim.owner) {
        if (claim.other_answered) {
            print_line(
                "Vorsel Plimm Autoclicker is already running; its window has been brought to the front.");
            return 0;
        }
        throw std::runtime_error("another copy is already running for " + platform::quoted_path(data_dir) +
                                 " but did not answer the request to show its window");
    }
    if (auto reason = platform::desktop_unavailable_reason()) throw std::runtime_error(*reason);

    // The name is also the window class on X11, which the desktop entry's StartupWMClass names.
    QCoreApplication::setApplicationName(QStringLiteral("Vorsel Plimm Autoclicker"));
    QCoreApplication::setApplicationVersion(
        QString::fromUtf8(APP_VERSION.data(), static_cast<int>(APP_VERSION.size())));
    // The desktop entry's name: docks and task bars match the window to the entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(VP_DESKTOP_ID));

    auto config_manager = start_up();
    const GuardianForRun guardian(data_dir);
    if (!claim.owner->reachable())
        log_info(
            "Another user's program holds the name through which a later start would reach this one; "
            "starting the program again will not bring this window forward");
    // A hotkey wakes this thread, which then starts the engine's worker: both run soon on a busy
    // machine.
    platform::prefer_short_slices();
    // Only now, with one copy running and a desktop to show it on: the toolkit connects to the
    // display here. It outlives the window, which goes first.
    QApplication qt_app(argc, argv);
    platform::pin_toolkit_style();
    App app(*config_manager, guardian.platform());
    ShowRequests show_requests(*claim.owner, app);
    app.run();
    guardian.closing();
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
    try {
        return vorselplimm::run_program(argc, argv);
    } catch (const std::exception& e) {
        vorselplimm::report_start_up_failure(e.what());
    } catch (...) {
        vorselplimm::report_start_up_failure("unknown failure");
    }
    return 1;
}
