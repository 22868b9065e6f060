#pragma once
// Telling the user why the program could not start. The reason always goes to standard error;
// a Windows program started from the desktop has no standard error anyone reads, so there the
// reason is also shown in a native message box.
#include <string_view>

namespace vorselplimm::platform {

// Whether standard error leads somewhere a person or a program reads it: a console this process
// writes to, a file or a pipe. Not so for a process started without one (a Windows program
// double-clicked or started from a shortcut or from cmd.exe without redirection), nor for the
// NUL device.
bool standard_error_is_read();

// Shows `text` (UTF-8) in a native message box titled `title` and returns once the user has
// closed it. Does nothing where the platform has no box of its own outside the window toolkit.
void show_failure_box(std::string_view title, std::string_view text);

}  // namespace vorselplimm::platform
