#pragma once
#include <stdexcept>
#include <string>

namespace vorselplimm {

// The one kind of failure that the Controls form's checks and the hotkey validation raise; it
// carries the message shown to the user.
class ValidationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vorselplimm
