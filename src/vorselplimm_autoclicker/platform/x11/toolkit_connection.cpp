#include "vorselplimm_autoclicker/platform/toolkit_connection.h"

#include <QGuiApplication>

namespace vorselplimm::platform {

void* toolkit_native_connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? static_cast<void*>(x11->connection()) : nullptr;
}

// The toolkit's choice follows the desktop's settings, as the user's other programs do.
void pin_toolkit_style() {}

}  // namespace vorselplimm::platform
