#include "vorselplimm_autoclicker/ui/own_windows.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdint>

#include "vorselplimm_autoclicker/platform/own_windows.h"

namespace vorselplimm {
namespace {

// Sees every event of the application, so it only compares the type of most of them. A widget
// gets its Show event after its native window exists and before that window is mapped, so a box
// that opens under a resting pointer is known before a press could reach it. Message boxes, the
// tray menu and icon, combo popups and tool tips are top-level widgets like the window itself.
class OwnWindowTracker final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget->isWindow()) platform::note_own_window(static_cast<std::uintptr_t>(widget->winId()));
        }
        return false;
    }
};

}  // namespace

void track_own_windows(QObject* owner) {
    QCoreApplication::instance()->installEventFilter(new OwnWindowTracker(owner));
}

}  // namespace vorselplimm
