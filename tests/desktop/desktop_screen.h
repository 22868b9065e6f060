#pragma once
// What the desktop tests read from the X server: the windows of the window manager's client list,
// the notification area's icons, window geometry and size hints, and the composited screen
// itself, as a person would see it.
// Qt and gtest before Xlib, which defines None, Bool and Status as macros.
#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/x11.h"

namespace vorselplimm::testing {

class Screen {
public:
    bool open() const { return _display != nullptr; }
    Display* display() const { return _display; }
    Window root() const { return DefaultRootWindow(_display); }
    QSize size() const {
        return {DisplayWidth(_display, DefaultScreen(_display)),
                DisplayHeight(_display, DefaultScreen(_display))};
    }

    Atom atom(const char* name) const { return XInternAtom(_display, name, False); }

    // The owner of a selection such as WM_S0, _NET_SYSTEM_TRAY_S0 or _NET_WM_CM_S0; 0 when none.
    Window selection_owner(const char* name) const { return XGetSelectionOwner(_display, atom(name)); }

    std::vector<unsigned long> cardinals(Window w, const char* property, Atom type) const {
        std::vector<unsigned long> out;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(_display, w, atom(property), 0, 1024, False, type, &actual, &format, &count,
                               &after, &data) == Success &&
            data != nullptr) {
            if (format == 32) {
                const auto* values = reinterpret_cast<const unsigned long*>(data);
                out.assign(values, values + count);
            }
            XFree(data);
        }
        return out;
    }

    bool has_property(Window w, const char* property) const {
        int count = 0;
        Atom* props = XListProperties(_display, w, &count);
        bool found = false;
        const Atom wanted = atom(property);
        for (int i = 0; i < count; ++i) found |= props[i] == wanted;
        if (props != nullptr) XFree(props);
        return found;
    }

    long pid_of(Window w) const {
        const auto values = cardinals(w, "_NET_WM_PID", XA_CARDINAL);
        return values.empty() ? -1 : static_cast<long>(values[0]);
    }

    std::string name_of(Window w) const {
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(_display, w, atom("_NET_WM_NAME"), 0, 1024, False, atom("UTF8_STRING"),
                               &actual, &format, &count, &after, &data) == Success &&
            data != nullptr) {
            name.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return name;
    }

    // The top-level windows the window manager manages.
    std::vector<Window> clients() const {
        std::vector<Window> out;
        for (unsigned long w : cardinals(root(), "_NET_CLIENT_LIST", XA_WINDOW))
            out.push_back(static_cast<Window>(w));
        return out;
    }

    // The windows right below `from`.
    std::vector<Window> children(Window from) const {
        std::vector<Window> out;
        Window root_return = 0, parent = 0;
        Window* list = nullptr;
        unsigned count = 0;
        if (!XQueryTree(_display, from, &root_return, &parent, &list, &count)) return out;
        out.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return out;
    }

    // Every window below `from`, at any depth.
    std::vector<Window> tree(Window from) const {
        std::vector<Window> out;
        Window root_return = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(_display, from, &root_return, &parent, &children, &count)) return out;
        for (unsigned i = 0; i < count; ++i) {
            out.push_back(children[i]);
            const auto below = tree(children[i]);
            out.insert(out.end(), below.begin(), below.end());
        }
        if (children != nullptr) XFree(children);
        return out;
    }

    // The window's ancestor right below the root: the window manager's frame around it, with
    // its title bar and border.
    Window frame_of(Window w) const {
        for (;;) {
            Window root_return = 0, parent = 0;
            Window* list = nullptr;
            unsigned count = 0;
            if (!XQueryTree(_display, w, &root_return, &parent, &list, &count)) return w;
            if (list != nullptr) XFree(list);
            if (parent == 0 || parent == root_return) return w;
            w = parent;
        }
    }

    bool viewable(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(_display, w, &attributes) && attributes.map_state == IsViewable;
    }

    bool override_redirect(Window w) const {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(_display, w, &attributes) && attributes.override_redirect;
    }

    // The window's rectangle in root coordinates.
    QRect rect(Window w) const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(_display, w, &attributes)) return {};
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(_display, w, root(), 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }

    // The minimum size the window asks the window manager for.
    std::optional<QSize> minimum_size(Window w) const {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(_display, w, &hints, &supplied) || !(hints.flags & PMinSize))
            return std::nullopt;
        return QSize(hints.min_width, hints.min_height);
    }

    // What the screen shows in `area`, after the compositor has drawn it.
    QImage grab(QRect area) const {
        area = area.intersected(QRect(QPoint(0, 0), size()));
        QImage out(area.size(), QImage::Format_RGB32);
        if (area.isEmpty()) return out;
        XImage* image = XGetImage(_display, root(), area.x(), area.y(), static_cast<unsigned>(area.width()),
                                  static_cast<unsigned>(area.height()), AllPlanes, ZPixmap);
        if (image == nullptr) return {};
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                out.setPixel(x, y,
                             qRgb(static_cast<int>((p & image->red_mask) >> 16),
                                  static_cast<int>((p & image->green_mask) >> 8),
                                  static_cast<int>(p & image->blue_mask)));
            }
        }
        XDestroyImage(image);
        return out;
    }

    void sync() const { XSync(_display, False); }

private:
    vp_test::XConnection _x;
    Display* const _display = _x.display();
};

// The bounding boxes of the 4-connected areas of exactly `colour` with at least `min_pixels`
// pixels, in the image's coordinates.
inline std::vector<QRect> areas_of(const QImage& image, QRgb colour, int min_pixels = 40) {
    const int w = image.width(), h = image.height();
    std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<QRect> out;
    std::vector<QPoint> stack;
    const QRgb wanted = colour | 0xFF000000u;
    for (int y0 = 0; y0 < h; ++y0) {
        for (int x0 = 0; x0 < w; ++x0) {
            const std::size_t i0 =
                static_cast<std::size_t>(y0) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x0);
            if (seen[i0] || (image.pixel(x0, y0) | 0xFF000000u) != wanted) continue;
            int count = 0;
            QRect box(x0, y0, 1, 1);
            stack.assign(1, QPoint(x0, y0));
            seen[i0] = 1;
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                ++count;
                box = box.united(QRect(p, QSize(1, 1)));
                for (const QPoint d : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint q = p + d;
                    if (q.x() < 0 || q.y() < 0 || q.x() >= w || q.y() >= h) continue;
                    const std::size_t i = static_cast<std::size_t>(q.y()) * static_cast<std::size_t>(w) +
                                          static_cast<std::size_t>(q.x());
                    if (seen[i] || (image.pixel(q) | 0xFF000000u) != wanted) continue;
                    seen[i] = 1;
                    stack.push_back(q);
                }
            }
            if (count >= min_pixels) out.push_back(box);
        }
    }
    return out;
}

// The colour most pixels of the image have.
inline QRgb dominant_colour(const QImage& image) {
    std::vector<std::pair<QRgb, int>> counts;
    std::vector<QRgb> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y) | 0xFF000000u);
    }
    std::sort(pixels.begin(), pixels.end());
    QRgb best = 0;
    std::size_t best_count = 0;
    for (std::size_t i = 0; i < pixels.size();) {
        std::size_t j = i;
        while (j < pixels.size() && pixels[j] == pixels[i]) ++j;
        if (j - i > best_count) {
            best_count = j - i;
            best = pixels[i];
        }
        i = j;
    }
    return best;
}

// The pixels within `tolerance` of `colour` in every channel (glyphs are smoothed at their
// edges, so few pixels have the text colour exactly): how many, and their mean colour.
struct ColourPixels {
    int count = 0;
    QRgb mean = 0;
};
inline ColourPixels pixels_near(const QImage& image, QRgb colour, int tolerance) {
    long r = 0, g = 0, b = 0;
    ColourPixels out;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) <= tolerance &&
                std::abs(qGreen(p) - qGreen(colour)) <= tolerance &&
                std::abs(qBlue(p) - qBlue(colour)) <= tolerance) {
                ++out.count;
                r += qRed(p);
                g += qGreen(p);
                b += qBlue(p);
            }
        }
    }
    if (out.count > 0) {
        out.mean = qRgb(static_cast<int>(r / out.count), static_cast<int>(g / out.count),
                        static_cast<int>(b / out.count));
    }
    return out;
}

// Relative luminance and contrast ratio as the accessibility guidelines define them (sRGB).
inline double luminance(QRgb c) {
    auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

inline double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

inline std::string hex(QRgb colour) { return QColor(colour).name().toStdString(); }

// The colour of a text's glyph cores, measured rather than assumed: the pixels close to the one
// that stands out most from `background`, averaged. A text too pale to read shows as such.
inline QRgb glyph_colour(const QImage& image, QRgb background) {
    QRgb strongest = background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (contrast(p, background) > contrast(strongest, background)) strongest = p;
        }
    }
    return pixels_near(image, strongest, 16).mean;
}

// Whether two colours differ by at most `tolerance` in every channel.
inline bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

}  // namespace vorselplimm::testing
