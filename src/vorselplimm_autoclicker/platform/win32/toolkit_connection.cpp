#include "vorselplimm_autoclicker/platform/toolkit_connection.h"

#include <QApplication>
#include <QString>

namespace vorselplimm::platform {

// The toolkit's windows talk to the system through window messages, not a connection of their own.
void* toolkit_native_connection() { return nullptr; }

// Since Qt 6.7 the toolkit picks its Windows 11 style on Windows 11, which draws and measures
// what the theme sheets leave to the base style in its own way. The sheets are made over the
// Vista style, which every Windows version gets this way. Should the style plugin be missing,
// Qt's own choice stays.
void pin_toolkit_style() { QApplication::setStyle(QStringLiteral("windowsvista")); }

}  // namespace vorselplimm::platform
