// A Windows session always has its desktop. Whether a window's opacity shows is measured on the
// screen: Windows blends every layered window with what lies below it (with or without DWM) and
// applies a new opacity to the pixels it holds, but a Windows layer on another window system may
// not: Wine hands the pixels on unblended on an X server without a compositing manager, and with
// one it still keeps a window at the opacity its pixels were last drawn with, so a window faded
// in from 0 stays black or half drawn. Neither DwmIsCompositionEnabled nor any other setting
// tells these apart: Wine answers it from the Windows version it plays.
#include "vorselplimm_autoclicker/platform/desktop.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace vorselplimm::platform {
namespace {

// The probe: an opaque white window, 12 x 4 pixels at the top left of the primary screen, and
// over it a layered one of 8 x 4 whose left half is opaque red (the sign that the screen shows
// the layered window) and whose right half is black at half opacity. Where the window's pixels
// are blended, that half reads grey (white below, half covered); where not, black. The last four
// columns, white, are the sign that the window below is drawn. Then the window's opacity is set
// to one half, as a fade sets it. Blocks of 4 pixels keep the samples clear of the edges, should
// the system scale the windows.
constexpr int BLOCK = 4;
constexpr int WIDTH = 3 * BLOCK;
constexpr int HEIGHT = BLOCK;
constexpr std::uint32_t OPAQUE_RED = 0xFFFF0000;  // premultiplied 0xAARRGGBB
constexpr std::uint32_t HALF_BLACK = 0x80000000;  // black at alpha 128
constexpr int WAIT_LIMIT_MS = 500;                // a few frames of any display
// Once the screen is known to show the window, a change of its opacity is seen within a frame or
// two; a system that never shows it answers no after this long.
constexpr int OPACITY_LIMIT_MS = 250;
constexpr int POLL_MS = 5;
constexpr const wchar_t* CLASS_NAME = L"VorselPlimmOpacityProbe";

enum class Answer { unknown, yes, no };

struct Rgb {
    int r, g, b;
};

bool close_to(const Rgb& c, int r, int g, int b, int tolerance) {
    return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

// A window class of this module, registered once.
bool register_class(HINSTANCE instance) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = CLASS_NAME;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// A 32-bit top-down DIB section of WIDTH x HEIGHT selected into a memory DC, for the layered
// window's pixels and for reading the screen back.
class Pixels {
public:
    explicit Pixels(HDC screen) : _dc(CreateCompatibleDC(screen)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = WIDTH;
        info.bmiHeader.biHeight = -HEIGHT;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        _bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        _bits = static_cast<std::uint32_t*>(bits);
        if (_dc != nullptr && _bitmap != nullptr) _old = SelectObject(_dc, _bitmap);
    }
    ~Pixels() {
        if (_old != nullptr) SelectObject(_dc, _old);
        if (_bitmap != nullptr) DeleteObject(_bitmap);
        if (_dc != nullptr) DeleteDC(_dc);
    }
    Pixels(const Pixels&) = delete;
    Pixels& operator=(const Pixels&) = delete;

    bool ok() const { return _old != nullptr && _bits != nullptr; }
    HDC dc() const { return _dc; }
    std::uint32_t& at(int x, int y) { return _bits[y * WIDTH + x]; }
    Rgb rgb(int x, int y) {
        GdiFlush();
        const std::uint32_t v = at(x, y);
        return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                static_cast<int>(v & 0xFF)};
    }

private:
    HDC _dc;
    HBITMAP _bitmap = nullptr;
    HGDIOBJ _old = nullptr;
    std::uint32_t* _bits = nullptr;
};

struct Window {
    HWND handle = nullptr;
    ~Window() {
        if (handle != nullptr) DestroyWindow(handle);
    }
};

// Handles what reached the probe's own windows only: the caller's windows keep their messages for
// the caller's own loop.
void pump(HWND window) {
    MSG message;
    while (PeekMessageW(&message, window, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

}  // namespace

std::optional<std::string> desktop_unavailable_reason() { return std::nullopt; }

std::optional<std::string> desktop_limitations() { return std::nullopt; }

// What cannot be measured (no screen to read, as on a locked session) counts as not showing: a
// window drawn whole without its fade is the lesser loss.
bool window_opacity_shows() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!register_class(instance)) return false;
    HDC screen = GetDC(nullptr);
    if (screen == nullptr) return false;
    bool shows = false;
    {
        Pixels layer(screen);
        Pixels read(screen);
        constexpr DWORD style = WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
        Window below{CreateWindowExW(style, CLASS_NAME, L"", WS_POPUP, 0, 0, WIDTH, HEIGHT, nullptr, nullptr,
                                     instance, nullptr)};
        Window above{CreateWindowExW(style | WS_EX_LAYERED, CLASS_NAME, L"", WS_POPUP, 0, 0, 2 * BLOCK,
                                     HEIGHT, nullptr, nullptr, instance, nullptr)};
        if (layer.ok() && read.ok() && below.handle != nullptr && above.handle != nullptr) {
            for (int y = 0; y < HEIGHT; ++y) {
                for (int x = 0; x < 2 * BLOCK; ++x) layer.at(x, y) = x < BLOCK ? OPAQUE_RED : HALF_BLACK;
            }
            ShowWindow(below.handle, SW_SHOWNOACTIVATE);
            UpdateWindow(below.handle);
            POINT position{0, 0};
            SIZE size{2 * BLOCK, HEIGHT};
            POINT origin{0, 0};
            BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            if (UpdateLayeredWindow(above.handle, screen, &position, &size, layer.dc(), &origin, 0, &blend,
                                    ULW_ALPHA) != 0) {
                ShowWindow(above.handle, SW_SHOWNOACTIVATE);
                const int mid = BLOCK / 2;
                // The screen as it is now; false when it cannot be read.
                auto look = [&]() {
                    pump(below.handle);
                    pump(above.handle);
                    return BitBlt(read.dc(), 0, 0, WIDTH, HEIGHT, screen, 0, 0, SRCCOPY | CAPTUREBLT) != 0;
                };
                auto below_drawn = [&]() {
                    return close_to(read.rgb(2 * BLOCK + mid, mid), 255, 255, 255, 40);
                };
                // First: does the screen blend the window's own pixels with what lies below?
                Answer pixels = Answer::unknown;
                for (const ULONGLONG end = GetTickCount64() + WAIT_LIMIT_MS;
                     pixels == Answer::unknown && GetTickCount64() < end; Sleep(POLL_MS)) {
                    if (!look() || !below_drawn() || !close_to(read.rgb(mid, mid), 255, 0, 0, 40)) continue;
                    const Rgb half = read.rgb(BLOCK + mid, mid);
                    if (close_to(half, 127, 127, 127, 40)) pixels = Answer::yes;
                    if (close_to(half, 0, 0, 0, 40)) pixels = Answer::no;
                }
                // Then: does a new opacity of the whole window show, given as a fade gives it, without
                // new pixels? Wine keeps only the pixels blended at their last update, so the window
                // stays as it was (a fade from 0 black) even where a compositing manager blends it.
                // Red at half opacity over white reads pink.
                if (pixels == Answer::yes) {
                    BLENDFUNCTION half_opacity{AC_SRC_OVER, 0, 128, AC_SRC_ALPHA};
                    UpdateLayeredWindow(above.handle, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                        &half_opacity, ULW_ALPHA);
                    for (const ULONGLONG end = GetTickCount64() + OPACITY_LIMIT_MS;
                         !shows && GetTickCount64() < end; Sleep(POLL_MS)) {
                        shows = look() && below_drawn() && close_to(read.rgb(mid, mid), 255, 127, 127, 40);
                    }
                }
            }
        }
    }
    ReleaseDC(nullptr, screen);
    return shows;
}

}  // namespace vorselplimm::platform
