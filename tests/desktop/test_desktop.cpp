// The real program on a desktop as a user has one: Xvfb with openbox as window manager, tint2 as
// notification area and picom as compositor (scripts/lib.sh, vp_with_desktop; stage 15). The real
// pointer and keyboard (xdotool) work the window; what the user sees is read from the composited
// screen, where the buttons are found by the theme's colours, and app.log and the settings file
// tell what the program did. Screenshots land in VP_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <QDir>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/app_log.h"
#include "support/child_process.h"
#include "support/program.h"
#include "support/files.h"
#include "support/settings_file.h"
#include "support/temp_dir.h"
#include "support/tools.h"
#include "support/wait.h"

#include "desktop_screen.h"
#include "support/x11.h"

namespace vorselplimm::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using vp_test::Child;
using vp_test::read_file;
using vp_test::wait_until;
using vp_test::xdotool;

void pause(std::chrono::milliseconds how_long) { std::this_thread::sleep_for(how_long); }

std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// A left click with the real pointer.
void click(QPoint p, int button = 1) {
    ASSERT_EQ(xdotool("mousemove " + at(p) + " click " + std::to_string(button)), 0);
}

// The pointer brought onto the spot and resting there before the press, as a hand does. A press
// that arrives together with the pointer's arrival on a tray icon, the moment a window was
// hidden, sometimes never opened the icon's menu (about one in ten tries under openbox and
// tint2); no person is that fast.
void hover_click(QPoint p, int button = 1) {
    ASSERT_EQ(xdotool("mousemove " + at(p) + " sleep 0.3 click " + std::to_string(button)), 0);
}

// Press, move in steps, release: as a hand drags.
void drag(QPoint from, QPoint by) {
    std::string steps = "mousemove " + at(from) + " mousedown 1 sleep 0.15";
    for (int i = 1; i <= 4; ++i) steps += " mousemove " + at(from + by * i / 4) + " sleep 0.1";
    ASSERT_EQ(xdotool(steps + " mouseup 1"), 0);
}

using vp_test::engine_switches;

struct Theme {
    const char* name;
    QRgb panel;         // panels, and the boxes and menus
    QRgb text;          // text
    QRgb button;        // a push button at rest
    QRgb title_bar;     // the title bar's background
    QRgb shell;         // the window's shell
    QRgb field;         // a text field's, the theme list's and a check box's inside
    QRgb field_border;  // a text field's border
    QRgb control;       // the size grip, a check box's border, the scroll bar's handle
    QRgb accent;        // a checked check box, as a checked push button
    QRgb check;         // the check mark
    QRgb tab;           // a tab caption that is not current
    QRgb error;         // the Controls tab's messages and a failed field's border
};
const Theme kDark{"dark",
                  qRgb(0x17, 0x1A, 0x24),
                  qRgb(0xEA, 0xF0, 0xFF),
                  qRgb(0x2A, 0x33, 0x4A),
                  qRgb(0x0B, 0x0D, 0x12),
                  qRgb(0x10, 0x11, 0x16),
                  qRgb(0x1F, 0x24, 0x33),
                  qRgb(0x31, 0x3C, 0x56),
                  qRgb(0x6B, 0x7A, 0x9E),
                  qRgb(0x2B, 0x6E, 0x3E),
                  qRgb(0xF3, 0xFF, 0xF4),
                  qRgb(0x1D, 0x23, 0x33),
                  qRgb(0xFF, 0x9C, 0xA1)};
const Theme kLight{"light",
                   qRgb(0xFF, 0xFF, 0xFF),
                   qRgb(0x1A, 0x22, 0x36),
                   qRgb(0xD6, 0xE0, 0xF2),
                   qRgb(0xE8, 0xED, 0xF6),
                   qRgb(0xF0, 0xF3, 0xF8),
                   qRgb(0xEE, 0xF3, 0xFC),
                   qRgb(0xCE, 0xD7, 0xEA),
                   qRgb(0x6E, 0x7A, 0x92),
                   qRgb(0x4B, 0x86, 0xD8),
                   qRgb(0xFF, 0xFF, 0xFF),
                   qRgb(0xE5, 0xEC, 0xF8),
                   qRgb(0xC6, 0x28, 0x28)};
const QRgb kStartGreen = qRgb(0x2B, 0x6E, 0x3E);  // the Start / Stop button while off, both themes

// Where the controls are on screen, found in a capture of the window by their colours.
struct Controls {
    QPoint minimize, close, title_text, grip, capture, apply, toggle;
};

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(screen.open()) << "needs an X server";
        if (screen.selection_owner("WM_S0") == 0 &&
            !wait_until([&] { return screen.selection_owner("WM_S0") != 0; }, 3s)) {
            GTEST_SKIP()
                << "needs the desktop of scripts/stages/15-desktop.sh (window manager, tray, compositor)";
        }
        ASSERT_TRUE(wait_until([&] { return screen.selection_owner("_NET_SYSTEM_TRAY_S0") != 0; }, 10s))
            << "no tray host";
        ASSERT_TRUE(wait_until([&] { return screen.selection_owner("_NET_WM_CM_S0") != 0; }, 10s))
            << "no compositor";
        const char* program = std::getenv("VP_PROGRAM");
        ASSERT_NE(program, nullptr) << "VP_PROGRAM names the program under test";
        _program = program;
        const char* shots = std::getenv("VP_SCREENSHOT_DIR");
        _shots = shots != nullptr ? shots : fs::current_path() / "screenshots";
        fs::create_directories(_shots);

        _home = _home_dir.path();
        _data = _home / "VorselPlimmAutoClicker";
        fs::create_directories(_data);
        park_pointer();
    }

    void TearDown() override { program.reset(); }

    void store(const ClickerConfig& cfg) { vp_test::write_settings(_data / "config.json", cfg); }
    static ClickerConfig settings(const Theme& theme) {
        ClickerConfig cfg;
        cfg.theme = theme.name;
        cfg.startup_animation = false;
        cfg.hotkey = "ctrl+shift+f6";
        // The engine clicks at the pointer; a long interval keeps it to the first click.
        cfg.attack_interval = 30.0;
        return cfg;
    }

    // Settings that load but fail the Controls tab's checks: every toggle shows "Invalid Input".
    static ClickerConfig invalid(const Theme& theme) {
        ClickerConfig cfg = settings(theme);
        cfg.attack_interval = 0.0;
        return cfg;
    }
    // Good settings that cannot be saved: a folder stands where the new file is written first,
    // and the file holds them in other words than the program writes (a blank line after them),
    // so that a toggle has to write it: every toggle shows "Apply Settings Failed".
    void store_unwritable(const Theme& theme) {
        store(settings(theme));
        std::ofstream(_data / "config.json", std::ios::app | std::ios::binary) << "\n";
        fs::create_directories(_data / "config.json.tmp" / "inside");
    }

    std::string log() { return read_file(_data / "logs" / "app.log"); }
    std::string output() { return read_file(_home / "program-output.txt"); }

    // Starts the program and waits until its window is shown (and, with `expect_window` false,
    // only until it runs).
    void start_program() {
        program = vp_test::start_program(_program, _home, _home / "program-output.txt");
        ASSERT_TRUE(wait_until(
            [&] { return (main_window = find_client("Plimm Control")) != 0 || !program->running(); }, 20s))
            << "no window \"Plimm Control\"\n"
            << output();
        ASSERT_TRUE(program->running()) << output();
        ASSERT_TRUE(wait_until([&] { return screen.viewable(main_window); }, 10s));
        pause(400ms);  // mapped, placed and composited
    }

    // What the window manager sends when the user closes a window.
    void close_window(Window window) { vp_test::request_close(screen.display(), window); }

    // Ends the program as the window manager's close would, and expects status 0.
    void close_program() {
        close_window(main_window);
        expect_exit_zero();
    }

    void expect_exit_zero() {
        const auto status = program->wait(10s);
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << "\n"
                                                                     << output();
    }

    // A managed window of the program with this title.
    Window find_client(const std::string& title) {
        for (Window w : screen.clients()) {
            if (screen.pid_of(w) == program->pid() && screen.name_of(w) == title) return w;
        }
        return 0;
    }

    // The windows of the notification area's panel.
    std::vector<Window> tray_host_windows() {
        for (Window w : screen.tree(screen.root())) {
            if (screen.name_of(w) == "tint2") return screen.tree(w);
        }
        return {};
    }

    // The program's icons that the notification area shows.
    std::vector<Window> tray_icons() {
        std::vector<Window> out;
        for (Window w : tray_host_windows()) {
            if (program && screen.pid_of(w) == program->pid() && screen.viewable(w)) out.push_back(w);
        }
        return out;
    }

    // A shown popup of the program (the tray menu): a top-level window that the window manager
    // leaves alone.
    Window find_popup() {
        for (Window w : screen.children(screen.root())) {
            if (screen.pid_of(w) == program->pid() && screen.viewable(w) && screen.override_redirect(w))
                return w;
        }
        return 0;
    }

    // What the program has on screen, for a failure's message.
    std::string describe_windows() {
        std::ostringstream out;
        out << "running " << program->running() << "\n";
        for (Window w : screen.children(screen.root())) {
            if (screen.pid_of(w) != program->pid()) continue;
            const QRect r = screen.rect(w);
            out << "top-level " << w << " '" << screen.name_of(w) << "' viewable " << screen.viewable(w)
                << " override " << screen.override_redirect(w) << " at " << r.x() << "," << r.y() << " "
                << r.width() << "x" << r.height() << "\n";
        }
        for (Window w : tray_icons()) {
            const QRect r = screen.rect(w);
            out << "icon " << w << " at " << r.x() << "," << r.y() << " " << r.width() << "x" << r.height()
                << "\n";
        }
        return out.str();
    }

    // The pointer away from the window and the panel, so that no button shows its hover colour.
    void park_pointer() {
        const QRect window = main_window != 0 ? screen.rect(main_window) : QRect();
        for (QPoint p :
             {QPoint(4, 4), QPoint(screen.size().width() - 4, 4), QPoint(4, screen.size().height() - 60)}) {
            if (!window.adjusted(-4, -4, 4, 4).contains(p)) {
                ASSERT_EQ(xdotool("mousemove " + at(p)), 0);
                pause(150ms);
                return;
            }
        }
    }

    QImage grab_window() { return screen.grab(screen.rect(main_window)); }

    void save(const QImage& image, const std::string& name) {
        const fs::path path = _shots / name;
        EXPECT_TRUE(image.save(QString::fromStdString(path.string()), "PNG")) << path;
        std::cout << "screenshot " << path.string() << std::endl;
    }

    // Finds the controls in a capture of the window, the pointer parked.
    Controls locate(const Theme& theme) {
        park_pointer();
        const QRect window = screen.rect(main_window);
        const QImage image = grab_window();
        Controls c{};
        auto largest = [](std::vector<QRect> areas) {
            std::sort(areas.begin(), areas.end(),
                      [](QRect a, QRect b) { return a.width() * a.height() > b.width() * b.height(); });
            return areas.empty() ? QRect() : areas.front();
        };
        const QRect title_bar = largest(areas_of(image, theme.title_bar));
        const QRect shell = largest(areas_of(image, theme.shell));
        const auto buttons = areas_of(image, theme.button);
        std::vector<QRect> greens = areas_of(image, kStartGreen);
        std::sort(greens.begin(), greens.end(), [](QRect a, QRect b) { return a.width() > b.width(); });
        EXPECT_FALSE(title_bar.isEmpty() || shell.isEmpty() || greens.empty())
            << "the window's colours are not on screen";
        if (title_bar.isEmpty() || shell.isEmpty() || greens.empty()) return c;
        const QRect toggle = greens.front();

        std::vector<QRect> in_title, others;
        for (QRect b : buttons) (title_bar.contains(b.center()) ? in_title : others).push_back(b);
        std::sort(in_title.begin(), in_title.end(), [](QRect a, QRect b) { return a.x() < b.x(); });
        EXPECT_EQ(in_title.size(), 2u) << "\"-\" and \"X\"";
        QRect apply, capture;
        for (QRect b : others) {
            if (std::abs(b.width() - toggle.width()) <= 2 && b.bottom() < toggle.top()) apply = b;
        }
        for (QRect b : others) {
            if (std::abs(b.right() - apply.right()) <= 2 && b.bottom() < apply.top() &&
                b.width() < apply.width() / 2 && (capture.isEmpty() || b.top() > capture.top())) {
                capture = b;
            }
        }
        EXPECT_FALSE(apply.isEmpty() || capture.isEmpty()) << "Apply Settings and the capture button";
        const QPoint origin = window.topLeft();
        if (in_title.size() == 2) {
            c.minimize = origin + in_title[0].center();
            c.close = origin + in_title[1].center();
        }
        c.title_text = origin + QPoint(title_bar.left() + 30, title_bar.center().y());
        // The size grip sits in the shell's bottom-right corner, inside the shell's margins.
        c.grip = origin + shell.bottomRight() - QPoint(16, 16);
        c.capture = origin + capture.center();
        c.apply = origin + apply.center();
        c.toggle = origin + toggle.center();
        return c;
    }

    // A box or menu as the user sees it: on the theme's panel colour, its text in the theme's
    // text colour, and that text readable on the background measured from the same pixels.
    void expect_readable(const QImage& image, const Theme& theme, const std::string& what) {
        SCOPED_TRACE(what);
        const QRgb background = dominant_colour(image);
        EXPECT_EQ(hex(background), hex(theme.panel)) << "background";
        const ColourPixels text = pixels_near(image, theme.text, 24);
        EXPECT_GE(text.count, 40) << "text in the theme's colour";
        EXPECT_GE(contrast(text.mean, background), 4.5)
            << "text " << hex(text.mean) << " on " << hex(background);
    }

    vp_test::TempDir _home_dir{"desktop-test"};
    Screen screen;
    std::unique_ptr<Child> program;
    Window main_window = 0;
    std::string _program;
    fs::path _shots;
    fs::path _home;
    fs::path _data;
};

TEST_F(Desktop, MinusHidesToTheTrayTheIconRestoresAndTheTrayMenuQuits) {
    for (const Theme* theme : {&kDark, &kLight}) {
        SCOPED_TRACE(theme->name);
        // The defaults, as a new user sees them (the engine stays off here).
        ClickerConfig shown;
        shown.theme = theme->name;
        shown.startup_animation = false;
        store(shown);
        start_program();
        const Controls c = locate(*theme);
        if (theme == &kDark)
            save(screen.grab(screen.rect(main_window).adjusted(-16, -16, 16, 16)), "window-dark.png");
        if (theme == &kLight)
            save(screen.grab(screen.rect(main_window).adjusted(-16, -16, 16, 16)), "window-light.png");

        click(c.minimize);
        ASSERT_TRUE(wait_until([&] { return !screen.viewable(main_window); }, 5s))
            << "\"-\" did not hide the window";
        ASSERT_TRUE(wait_until([&] { return tray_icons().size() == 1; }, 5s))
            << tray_icons().size() << " icons";

        // A click on the icon brings the window back; the icon stays.
        hover_click(screen.rect(tray_icons()[0]).center());
        ASSERT_TRUE(wait_until([&] { return screen.viewable(main_window); }, 5s))
            << "the icon did not restore";
        EXPECT_EQ(tray_icons().size(), 1u);

        // Hidden again, the icon's menu ends the program.
        click(locate(*theme).minimize);
        ASSERT_TRUE(wait_until([&] { return !screen.viewable(main_window); }, 5s));
        ASSERT_EQ(tray_icons().size(), 1u);
        hover_click(screen.rect(tray_icons()[0]).center(), 3);
        Window menu = 0;
        ASSERT_TRUE(wait_until([&] { return (menu = find_popup()) != 0; }, 5s))
            << "no menu\n"
            << describe_windows() << log();
        pause(300ms);
        const QRect menu_rect = screen.rect(menu);
        const QImage menu_image = screen.grab(menu_rect);
        save(menu_image, std::string("tray-menu-") + theme->name + ".png");
        expect_readable(menu_image, *theme, "tray menu");

        // "Restore" above "Quit", one item each half.
        click(QPoint(menu_rect.center().x(), menu_rect.top() + menu_rect.height() * 3 / 4));
        expect_exit_zero();
        EXPECT_TRUE(wait_until(
            [&] {
                for (Window w : tray_host_windows()) {
                    if (screen.name_of(w) == "autoclicker") return false;
                }
                return true;
            },
            5s))
            << "the icon stayed in the tray";
        program.reset();
        main_window = 0;
    }
}

// Once the window has been in the tray, its close still ends the process at once, the icon gone
// from the tray with it: closed with its "X" after it came back, and with the window manager's
// close while hidden. A slow end keeps the next start waiting for the data folder.
TEST_F(Desktop, AfterTheTrayTheCloseEndsTheProcessPromptly) {
    ClickerConfig cfg = settings(kDark);
    for (const bool from_tray : {false, true}) {
        SCOPED_TRACE(from_tray ? "closed while hidden in the tray" : "closed with X after the tray");
        store(cfg);
        start_program();
        click(locate(kDark).minimize);
        ASSERT_TRUE(wait_until([&] { return !screen.viewable(main_window) && tray_icons().size() == 1; }, 5s))
            << describe_windows();
        if (!from_tray) {
            hover_click(screen.rect(tray_icons()[0]).center());
            ASSERT_TRUE(wait_until([&] { return screen.viewable(main_window); }, 5s))
                << "the icon did not restore";
            pause(400ms);
        }
        const QPoint close_button = from_tray ? QPoint() : locate(kDark).close;
        const auto closed = std::chrono::steady_clock::now();
        if (from_tray)
            close_window(main_window);
        else
            click(close_button);
        expect_exit_zero();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
        std::cout << "close to the process's end: " << seconds << " s" << std::endl;
        // The end itself takes well under half a second (bench or a run of this test shows the
        // figure); the bound leaves room for a busy machine.
        EXPECT_LT(seconds, 1.5);
        EXPECT_TRUE(wait_until(
            [&] {
                for (Window w : tray_host_windows())
                    if (screen.name_of(w) == "autoclicker") return false;
                return true;
            },
            5s))
            << "the icon stayed in the tray";
        program.reset();
        main_window = 0;
    }
}

TEST_F(Desktop, TitleBarDragMovesTheGripResizesAndTheManagerKeepsTheMinimum) {
    store(settings(kDark));
    start_program();
    Controls c = locate(kDark);
    const QRect before = screen.rect(main_window);

    drag(c.title_text, QPoint(120, 70));
    ASSERT_TRUE(wait_until([&] { return screen.rect(main_window).topLeft() != before.topLeft(); }, 3s))
        << "no move";
    pause(300ms);
    const QRect moved = screen.rect(main_window);
    EXPECT_EQ(moved.topLeft(), before.topLeft() + QPoint(120, 70));
    EXPECT_EQ(moved.size(), before.size());

    c = locate(kDark);
    drag(c.grip, QPoint(100, 60));
    ASSERT_TRUE(wait_until([&] { return screen.rect(main_window).size() != moved.size(); }, 3s))
        << "no resize";
    pause(300ms);
    const QRect grown = screen.rect(main_window);
    EXPECT_NEAR(grown.width(), moved.width() + 100, 2);
    EXPECT_NEAR(grown.height(), moved.height() + 60, 2);
    EXPECT_EQ(grown.topLeft(), moved.topLeft());

    // Far inward: the window stops at its minimum, which is never below 640 x 540.
    const auto minimum = screen.minimum_size(main_window);
    ASSERT_TRUE(minimum.has_value());
    EXPECT_GE(minimum->width(), 640);
    EXPECT_GE(minimum->height(), 540);
    c = locate(kDark);
    drag(c.grip, QPoint(-900, -900));
    pause(500ms);
    EXPECT_EQ(screen.rect(main_window).size(), *minimum);
    save(screen.grab(screen.rect(main_window).adjusted(-16, -16, 16, 16)), "window-minimum-dark.png");
    close_program();
}

TEST_F(Desktop, EachBoxDrawsOnThePanelWithReadableTextInBothThemes) {
    struct Case {
        const char* title;
        const Theme* theme;
        std::function<void()> prepare;  // before the start
        bool f8;                        // the box opens on a toggle
    };
    const std::vector<Case> cases = {
        // A first start has no settings yet, so the welcome box only ever shows in the dark theme.
        {"Welcome", &kDark, [] {}, false},
        {"Invalid Input", &kDark, [this] { store(invalid(kDark)); }, true},
        {"Invalid Input", &kLight, [this] { store(invalid(kLight)); }, true},
        {"Apply Settings Failed", &kDark, [this] { store_unwritable(kDark); }, true},
        {"Apply Settings Failed", &kLight, [this] { store_unwritable(kLight); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + ", " + c.theme->name);
        std::error_code ec;
        fs::remove_all(_data, ec);
        fs::create_directories(_data);
        c.prepare();
        start_program();
        if (c.f8) {
            ASSERT_EQ(xdotool("key F8"), 0);
        }
        Window box = 0;
        ASSERT_TRUE(
            wait_until([&] { return (box = find_client(c.title)) != 0 && screen.viewable(box); }, 10s))
            << "no box";
        pause(500ms);
        const QImage image = screen.grab(screen.rect(box));
        std::string name = std::string("box-") + c.title + "-" + c.theme->name + ".png";
        std::replace(name.begin(), name.end(), ' ', '-');
        save(image, name);
        // As the user sees it: in the window manager's frame, over the window.
        save(screen.grab(screen.rect(screen.frame_of(box)).adjusted(-24, -24, 24, 24)), "framed-" + name);
        expect_readable(image, *c.theme, c.title);
        close_window(box);
        ASSERT_TRUE(wait_until([&] { return !screen.viewable(box); }, 5s)) << "the box stayed";
        close_program();
        program.reset();
        main_window = 0;
    }
}

// A first start's welcome box opens once the window manager has placed the window, centred on
// it, not where the window was before it was placed (the top left, over the Controls tab).
TEST_F(Desktop, TheWelcomeBoxOpensCentredOnThePlacedWindow) {
    start_program();
    Window box = 0;
    ASSERT_TRUE(wait_until([&] { return (box = find_client("Welcome")) != 0 && screen.viewable(box); }, 10s))
        << "no box";
    pause(500ms);
    const QRect window = screen.rect(main_window);
    const QRect framed = screen.rect(screen.frame_of(box));
    const QRect shown = screen.rect(box);
    save(screen.grab(window.united(framed).adjusted(-16, -16, 16, 16)), "welcome-placed.png");
    auto text = [](QRect r) {
        return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + at(r.topLeft());
    };
    const std::string where =
        "window " + text(window) + ", box " + text(shown) + " in a frame " + text(framed);
    // Qt centres a box on its parent allowing for a frame it guesses (10 pixels at the sides, 40
    // above) when the parent has none to measure, as this frameless window has not.
    const QPoint off = shown.center() - window.center();
    EXPECT_LE(std::abs(off.x()), 16) << where;
    EXPECT_LE(std::abs(off.y()), 48) << where;
    EXPECT_TRUE(window.contains(framed)) << where;
    close_window(box);
    ASSERT_TRUE(wait_until([&] { return !screen.viewable(box); }, 5s)) << "the box stayed";
    close_program();
}

// A push button keeps the keyboard focus after a click, and it clicks on the release of Space:
// with the hotkey "space" one press must still toggle once.
TEST_F(Desktop, TheHotkeySpaceTogglesOncePerPressWithTheStartButtonFocused) {
    ClickerConfig cfg = settings(kDark);
    cfg.hotkey = "space";
    store(cfg);
    start_program();
    const Controls c = locate(kDark);
    // Clicking Start / Stop with the pointer gives it the focus (and toggles).
    click(c.toggle);
    ASSERT_TRUE(wait_until([&] { return !engine_switches(log()).empty(); }, 5s)) << log();
    park_pointer();
    pause(1200ms);  // whatever the first click did has settled

    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        const auto before = engine_switches(log());
        ASSERT_EQ(xdotool("key space"), 0);
        ASSERT_TRUE(wait_until([&] { return engine_switches(log()).size() > before.size(); }, 5s))
            << "no toggle";
        pause(1200ms);  // a second toggle would come with the key's release
        const auto after = engine_switches(log());
        ASSERT_EQ(after.size(), before.size() + 1) << "one press, one toggle\n" << log();
        EXPECT_NE(after.back().on, before.back().on);
    }
    close_program();
}

// With the capture button focused, the captured key must not click it again and so start the
// next capture: a key pressed afterwards is not captured, and Apply saves the captured one.
TEST_F(Desktop, SpaceAndEnterAreCapturedWithTheCaptureButtonFocused) {
    struct Case {
        const char* key;    // xdotool's name
        const char* combo;  // what the field then holds
    };
    for (const Case& k : {Case{"space", "space"}, Case{"Return", "enter"}}) {
        SCOPED_TRACE(k.key);
        store(settings(kDark));
        start_program();
        const Controls c = locate(kDark);
        click(c.capture);
        pause(300ms);
        ASSERT_EQ(xdotool(std::string("key ") + k.key), 0);
        pause(500ms);
        ASSERT_EQ(xdotool("key a"), 0);  // captured only if the capture had started again
        pause(300ms);
        save(grab_window(), std::string("captured-") + k.combo + ".png");
        click(c.apply);
        ASSERT_TRUE(wait_until(
            [&] {
                return read_file(_data / "config.json")
                           .find("\"hotkey\": \"" + std::string(k.combo) + "\"") != std::string::npos;
            },
            5s))
            << read_file(_data / "config.json");
        EXPECT_TRUE(engine_switches(log()).empty()) << "nothing toggled";
        close_program();
        program.reset();
        main_window = 0;
    }
}

QRect largest_area(std::vector<QRect> areas) {
    std::sort(areas.begin(), areas.end(),
              [](QRect a, QRect b) { return a.width() * a.height() > b.width() * b.height(); });
    return areas.empty() ? QRect() : areas.front();
}

// The insides of the Controls tab's text fields, top to bottom: the four numbers, then the hotkey.
std::vector<QRect> text_fields(const QImage& image, const Theme& theme) {
    std::vector<QRect> fields = areas_of(image, theme.field, 2000);
    std::sort(fields.begin(), fields.end(), [](QRect a, QRect b) { return a.top() < b.top(); });
    return fields;
}

// A field's border, where it runs straight: left of the middle of its inside.
QRgb border_of(const QImage& image, QRect inside) {
    return image.pixel(inside.left() - 1, inside.center().y());
}

// A new user's mistake on the Controls tab: exactly the fields that failed the latest reading are
// framed in the theme's error colour, their messages read on the panel (the contrast measured
// from the pixels), and the size grip shows in the shell's corner. Mended and applied, no field
// stays marked.
TEST_F(Desktop, FailedFieldsAreMarkedTheirMessagesReadAndTheGripShowsInBothThemes) {
    for (const Theme* theme : {&kDark, &kLight}) {
        SCOPED_TRACE(theme->name);
        ClickerConfig cfg = invalid(*theme);  // the attack interval fails
        cfg.hotkey = "meta+x";                // and the hotkey
        store(cfg);
        start_program();
        const Controls c = locate(*theme);
        const QPoint origin = screen.rect(main_window).topLeft();
        QImage image = grab_window();
        save(image, std::string("finish-failed-") + theme->name + ".png");

        // Inside the shell's rounded corner, clear of its border.
        const QRect shell = largest_area(areas_of(image, theme->shell));
        const QImage corner = image.copy(QRect(shell.right() - 30, shell.bottom() - 30, 24, 24));
        const ColourPixels grip = pixels_near(corner, theme->control, 24);
        EXPECT_GE(grip.count, 20) << "no size grip in the shell's corner";
        if (grip.count > 0) {
            EXPECT_GE(contrast(grip.mean, theme->shell), 3.0)
                << hex(grip.mean) << " on " << hex(theme->shell);
        }

        std::vector<QRect> fields = text_fields(image, *theme);
        ASSERT_EQ(fields.size(), 5u) << "four number fields and the hotkey";
        const bool failed[] = {true, false, false, false, true};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            SCOPED_TRACE("field " + std::to_string(i));
            const QRgb border = border_of(image, fields[i]);
            EXPECT_TRUE(near(border, failed[i] ? theme->error : theme->field_border, 24))
                << hex(border) << (failed[i] ? ", a failed field" : ", a passing field");
        }

        // The two messages: under the distance field and under the hotkey, on the panel.
        const int left = fields[4].left(), width = fields[3].right() - left;
        for (const QRect band : {QRect(left, fields[3].bottom() + 3, width, 20),
                                 QRect(left, fields[4].bottom() + 3, width, 20)}) {
            const QImage text = image.copy(band);
            const QRgb background = dominant_colour(text);
            const QRgb ink = glyph_colour(text, background);
            std::cout << theme->name << " message " << hex(ink) << " on " << hex(background) << ": contrast "
                      << contrast(ink, background) << ":1" << std::endl;
            EXPECT_EQ(hex(background), hex(theme->panel));
            EXPECT_GE(contrast(ink, background), 4.5) << hex(ink) << " on " << hex(background);
        }

        // Mended: the attack interval typed anew, a hotkey captured, and Apply reads the form again.
        click(origin + fields[0].center());
        ASSERT_EQ(xdotool("key ctrl+a type 0.75"), 0);
        click(c.capture);
        pause(300ms);
        ASSERT_EQ(xdotool("key ctrl+shift+F6"), 0);
        pause(500ms);
        click(c.apply);
        ASSERT_TRUE(wait_until(
            [&] {
                const std::string file = read_file(_data / "config.json");
                return file.find("\"hotkey\": \"ctrl+shift+f6\"") != std::string::npos &&
                       file.find("\"attack_interval\": 0.75") != std::string::npos;
            },
            5s))
            << read_file(_data / "config.json");
        park_pointer();
        pause(300ms);
        image = grab_window();
        save(image, std::string("finish-mended-") + theme->name + ".png");
        fields = text_fields(image, *theme);
        ASSERT_EQ(fields.size(), 5u);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const QRgb border = border_of(image, fields[i]);
            EXPECT_TRUE(near(border, theme->field_border, 24)) << "field " << i << ": " << hex(border);
        }
        EXPECT_LT(pixels_near(image, theme->error, 24).count, 5) << "no message and no mark is left";
        close_program();
        program.reset();
        main_window = 0;
    }
}

// The parts the platform's style drew half under the sheet: a direction button's tool tip on the
// panel's colour, the Debug Log's scroll bar in the theme's colour, an unchecked check box with
// its box and a checked one with its mark, and the theme list's arrow inside the field's border.
TEST_F(Desktop, ToolTipScrollBarCheckBoxAndThemeListAreDrawnInBothThemes) {
    for (const Theme* theme : {&kDark, &kLight}) {
        SCOPED_TRACE(theme->name);
        store(settings(*theme));  // without the start-up animation: the check box is off
        start_program();
        const Controls c = locate(*theme);
        const QPoint origin = screen.rect(main_window).topLeft();
        QImage image = grab_window();

        std::vector<QRect> tabs;
        for (const QRect a : areas_of(image, theme->tab, 400)) {
            if (a.width() >= 60 && a.height() >= 24) tabs.push_back(a);
        }
        std::sort(tabs.begin(), tabs.end(), [](QRect a, QRect b) { return a.left() < b.left(); });
        ASSERT_EQ(tabs.size(), 2u) << "the captions Debug Log and Settings";

        // The grid's middle column, top to bottom: up, centre, down.
        std::vector<QRect> middle;
        for (const QRect b : areas_of(image, theme->button)) {
            if (std::abs((origin + b.center()).x() - c.apply.x()) <= 3 && b.width() < 300)
                middle.push_back(b);
        }
        std::sort(middle.begin(), middle.end(), [](QRect a, QRect b) { return a.top() < b.top(); });
        ASSERT_EQ(middle.size(), 3u) << "the grid's middle column";
        ASSERT_EQ(xdotool("mousemove " + at(origin + middle[1].center())), 0);
        Window tip = 0;
        const bool tip_shown = wait_until([&] { return (tip = find_popup()) != 0; }, 5s);
        EXPECT_TRUE(tip_shown) << "no tool tip on \u2022";
        if (tip_shown) {
            pause(300ms);
            const QImage tip_image = screen.grab(screen.rect(tip));
            save(tip_image, std::string("finish-tooltip-") + theme->name + ".png");
            expect_readable(tip_image, *theme, "tool tip");
        }
        park_pointer();

        // Lines enough to scroll: each Apply adds two to the Debug Log.
        ASSERT_EQ(xdotool("mousemove " + at(c.apply) + " click --repeat 25 --delay 120 1"), 0);
        ASSERT_TRUE(wait_until([&] { return vp_test::count_of(log(), "Config updated") >= 26; }, 10s))
            << log();
        click(origin + tabs[0].center());
        park_pointer();
        pause(400ms);
        image = grab_window();
        save(image, std::string("finish-log-") + theme->name + ".png");
        bool handle = false;
        for (const QRect a : areas_of(image, theme->control, 40))
            handle |= a.width() <= 12 && a.height() >= 20;
        EXPECT_TRUE(handle) << "no scroll bar handle in " << hex(theme->control);

        click(origin + tabs[1].center());
        park_pointer();
        pause(400ms);
        image = grab_window();
        save(image, std::string("finish-settings-") + theme->name + ".png");
        QRect combo, box;
        for (const QRect a : areas_of(image, theme->field, 60)) {
            if (a.width() > 200) combo = a;
            if (a.width() >= 10 && a.width() <= 20 && std::abs(a.width() - a.height()) <= 2) box = a;
        }
        ASSERT_FALSE(combo.isEmpty()) << "the theme list";
        int broken = 0;
        for (int y = combo.top() + 8; y <= combo.bottom() - 8; ++y)
            broken += near(image.pixel(combo.right() + 1, y), theme->field_border, 24) ? 0 : 1;
        EXPECT_EQ(broken, 0) << "the theme list's right border is covered";
        const QImage arrow_end = image.copy(QRect(combo.right() - 30, combo.top(), 31, combo.height()));
        EXPECT_GE(pixels_near(arrow_end, theme->text, 40).count, 8) << "no arrow in the text colour";

        EXPECT_FALSE(box.isEmpty()) << "the unchecked check box shows no box";
        if (!box.isEmpty()) {
            const QRgb box_border = border_of(image, box);
            EXPECT_TRUE(near(box_border, theme->control, 24)) << hex(box_border);
            EXPECT_GE(contrast(box_border, theme->panel), 3.0)
                << hex(box_border) << " on " << hex(theme->panel);

            click(origin + box.center());
            park_pointer();
            pause(300ms);
            image = grab_window();
            save(image, std::string("finish-checked-") + theme->name + ".png");
            const QImage checked = image.copy(box.adjusted(-1, -1, 1, 1));
            EXPECT_GE(pixels_near(checked, theme->accent, 16).count, 20)
                << "a checked box in the accent colour";
            EXPECT_GE(pixels_near(checked, theme->check, 40).count, 6) << "and its check mark";
        }
        close_program();
        program.reset();
        main_window = 0;
    }
}

}  // namespace
}  // namespace vorselplimm::testing
