#pragma once
// Exceptions that remember where they were raised, so that a logged failure can show its origin.
#include <source_location>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vorselplimm::platform {

class TracedError {
public:
    explicit TracedError(std::source_location where) : where_(where) {}
    virtual ~TracedError() = default;
    const std::source_location& where() const noexcept { return where_; }

private:
    std::source_location where_;
};

class RuntimeFailure : public std::runtime_error, public TracedError {
public:
    RuntimeFailure(const std::string& what, std::source_location where)
        : std::runtime_error(what), TracedError(where) {}
};

class SystemFailure : public std::system_error, public TracedError {
public:
    SystemFailure(std::error_code code, const std::string& what, std::source_location where)
        : std::system_error(code, what), TracedError(where) {}
};

[[noreturn]] inline void throw_runtime(const std::string& what,
                                       std::source_location where = std::source_location::current()) {
    throw RuntimeFailure(what, where);
}

// `what` should name the operation and the path; the OS error's text is appended by system_error.
[[noreturn]] inline void throw_system(std::error_code code, const std::string& what,
                                      std::source_location where = std::source_location::current()) {
    throw SystemFailure(code, what, where);
}

}  // namespace vorselplimm::platform
