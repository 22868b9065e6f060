#pragma once
// Widgets of a window found by their object name, as a user finds them by what they show: the
// tests reach the window's parts the way its style sheets do, not through its fields.
#include <QObject>
#include <QString>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace vp_test {

// The descendant of `root` with that object name and type. Throws (the test fails there) when
// there is none, so a renamed widget fails the test that uses it rather than crashing it.
template <typename T>
T* widget_named(const QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    if (found == nullptr) throw std::runtime_error(std::string("no widget named ") + name);
    return found;
}

}  // namespace vp_test
