#pragma once
// Tells the platform layer about every top-level window of the program as it is shown, so that
// the engine leaves out presses that would land on the program itself.
class QObject;

namespace vorselplimm {

// Watches the whole application from now on, for as long as `owner` lives.
void track_own_windows(QObject* owner);

}  // namespace vorselplimm
