#pragma once
// Exceptions that remember where they were raised, so that a logged failure can show its origin.
#include <stdexcept>
#include <string>
#include <system_error>
#include <version>

#if defined(__cpp_lib_source_location)
#include <source_location>
namespace vorselplimm::platform {
using SourceLocation = std::source_location;
}
#else
namespace vorselplimm::platform {
// clang 14 with libstdc++ 12 (the fuzz build) has no std::source_location; the compiler builtins
// it is made of give the same facts. Column is not available there.
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            const char* function = __builtin_FUNCTION(),
                                            unsigned line = __builtin_LINE()) noexcept {
        SourceLocation where;
        where._file = file;
        where._function = function;
        where._line = line;
        return where;
    }
    constexpr const char* file_name() const noexcept { return _file; }
    constexpr const char* function_name() const noexcept { return _function; }
    constexpr unsigned line() const noexcept { return _line; }
    constexpr unsigned column() const noexcept { return 0; }

private:
    const char* _file = "";
    const char* _function = "";
    unsigned _line = 0;
};
}  // namespace vorselplimm::platform
#endif

namespace vorselplimm::platform {

class TracedError {
public:
    explicit TracedError(SourceLocation where) : _where(where) {}
    virtual ~TracedError() = default;
    const SourceLocation& where() const noexcept { return _where; }

private:
    SourceLocation _where;
};

class RuntimeFailure : public std::runtime_error, public TracedError {
public:
    RuntimeFailure(const std::string& what, SourceLocation where)
        : std::runtime_error(what), TracedError(where) {}
};

class SystemFailure : public std::system_error, public TracedError {
public:
    SystemFailure(std::error_code code, const std::string& what, SourceLocation where)
        : std::system_error(code, what), TracedError(where) {}
};

[[noreturn]] inline void throw_runtime(const std::string& what,
                                       SourceLocation where = SourceLocation::current()) {
    throw RuntimeFailure(what, where);
}

// `what` should name the operation and the path; the OS error's text is appended by system_error.
[[noreturn]] inline void throw_system(std::error_code code, const std::string& what,
                                      SourceLocation where = SourceLocation::current()) {
    throw SystemFailure(code, what, where);
}

}  // namespace vorselplimm::platform
