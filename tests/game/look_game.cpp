// A stand-in for the game in the end-to-end tests: a GLFW window in mouse-look mode, as the game
// reads the mouse (the cursor disabled, raw motion on or off), that reports on standard output
// what a game would count: the view (the camera's offset in pixels of cursor motion since the
// start), every press and release of the left and right buttons with the view at that moment,
// and its keys. It polls its events once a frame, like a game's main loop, which is where GLFW
// puts the pointer back at the window's centre.
//
//   look_game [--size WxH | --fullscreen] [--raw on|off] [--fps N] [--seconds S] [--title T]
//
// Lines, each flushed at once (times in seconds since the start):
//   ready <width> <height> raw <0|1> <window id>   the window has the focus and holds the pointer
//   focus <0|1>                                    the focus came or went later
//   view <x> <y> <time>                            after a frame in which the view changed
//   <left|right> <down|up> <time> <view x> <view y>
//   key <GLFW key code> <time>                     a key press
//   end <view x> <view y>                          when it ends (its time is up, or closed)
// It needs no graphics API: the window has no OpenGL context (GLFW_NO_API).
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#if defined(_WIN32)
#define GLFW_EXPOSE_NATIVE_WIN32
#else
#define GLFW_EXPOSE_NATIVE_X11
#endif
#include <GLFW/glfw3native.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

struct Game {
    double start_x = 0.0;
    double start_y = 0.0;
    bool started = false;
    double x = 0.0;
    double y = 0.0;
    long long shown_x = 0;
    long long shown_y = 0;
};

Game g_game;

std::string num(long long v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string seconds(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    return std::string(buf, r.ptr);
}

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

long long view_x() { return std::llround(g_game.x - g_game.start_x); }
long long view_y() { return std::llround(g_game.y - g_game.start_y); }

std::string view_text() { return num(view_x()) + " " + num(view_y()); }

void on_cursor(GLFWwindow*, double x, double y) {
    g_game.x = x;
    g_game.y = y;
}

void on_button(GLFWwindow*, int button, int action, int) {
    const char* name = button == GLFW_MOUSE_BUTTON_LEFT    ? "left"
                       : button == GLFW_MOUSE_BUTTON_RIGHT ? "right"
                                                           : nullptr;
    if (name == nullptr) return;
    say(std::string(name) + (action == GLFW_PRESS ? " down " : " up ") + seconds(glfwGetTime()) + " " +
        view_text());
}

void on_key(GLFWwindow*, int key, int, int action, int) {
    if (action == GLFW_PRESS) say("key " + num(key) + " " + seconds(glfwGetTime()));
}

bool parse_int(std::string_view text, int& out) {
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

std::uintptr_t native_id(GLFWwindow* window) {
#if defined(_WIN32)
    return reinterpret_cast<std::uintptr_t>(glfwGetWin32Window(window));
#else
    return static_cast<std::uintptr_t>(glfwGetX11Window(window));
#endif
}

}  // namespace

int main(int argc, char** argv) {
    int width = 854, height = 480, fps = 60, limit = 0;
    bool raw = false, fullscreen = false;
    std::string title = "Look Game";
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--size" && has_value) {
            const std::string_view v = argv[++i];
            const auto x = v.find('x');
            if (x == std::string_view::npos || !parse_int(v.substr(0, x), width) ||
                !parse_int(v.substr(x + 1), height))
                return 2;
        } else if (arg == "--fullscreen") {
            fullscreen = true;
        } else if (arg == "--raw" && has_value) {
            raw = std::string_view(argv[++i]) == "on";
        } else if (arg == "--fps" && has_value) {
            if (!parse_int(argv[++i], fps) || fps < 1) return 2;
        } else if (arg == "--seconds" && has_value) {
            if (!parse_int(argv[++i], limit)) return 2;
        } else if (arg == "--title" && has_value) {
            title = argv[++i];
        } else {
            std::fprintf(stderr, "look_game: unknown argument %s\n", argv[i]);
            return 2;
        }
    }

    if (!glfwInit()) {
        std::fputs("look_game: glfwInit failed\n", stderr);
        return 1;
    }
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    GLFWmonitor* monitor = nullptr;
    if (fullscreen) {
        monitor = glfwGetPrimaryMonitor();
        const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
        if (mode == nullptr) return 1;
        width = mode->width;
        height = mode->height;
    }
    GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    if (window == nullptr) {
        std::fputs("look_game: no window\n", stderr);
        return 1;
    }
    glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    const bool raw_on = raw && glfwRawMouseMotionSupported();
    if (raw) glfwSetInputMode(window, GLFW_RAW_MOUSE_MOTION, raw_on ? GLFW_TRUE : GLFW_FALSE);
    glfwSetCursorPosCallback(window, on_cursor);
    glfwSetMouseButtonCallback(window, on_button);
    glfwSetKeyCallback(window, on_key);

    const auto frame = std::chrono::microseconds(1000000 / fps);
    bool ready = false;
    int focused = -1;
    auto next = std::chrono::steady_clock::now();
    while (!glfwWindowShouldClose(window)) {
        glfwPollEvents();
        const int now_focused = glfwGetWindowAttrib(window, GLFW_FOCUSED);
        if (!g_game.started && now_focused) {
            // The view counts from where the cursor is once the game holds it.
            glfwGetCursorPos(window, &g_game.start_x, &g_game.start_y);
            g_game.x = g_game.start_x;
            g_game.y = g_game.start_y;
            g_game.started = true;
        }
        if (!ready && now_focused) {
            int w = 0, h = 0;
            glfwGetWindowSize(window, &w, &h);
            ready = true;
            say("ready " + num(w) + " " + num(h) + " raw " + num(raw_on ? 1 : 0) + " " +
                num(static_cast<long long>(native_id(window))));
        } else if (ready && now_focused != focused) {
            say("focus " + num(now_focused));
        }
        focused = now_focused;
        if (g_game.started && (view_x() != g_game.shown_x || view_y() != g_game.shown_y)) {
            g_game.shown_x = view_x();
            g_game.shown_y = view_y();
            say("view " + view_text() + " " + seconds(glfwGetTime()));
        }
        if (limit > 0 && glfwGetTime() >= limit) break;
        next += frame;
        const auto now = std::chrono::steady_clock::now();
        if (next > now)
            std::this_thread::sleep_for(next - now);
        else
            next = now;
    }
    say("end " + view_text());
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
