#pragma once
// What the C++ runtime of GCC and Clang (the Itanium C++ ABI, also that of mingw-w64) tells about
// the exception being handled. For the backends whose compilers use that runtime.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>

namespace vorselplimm::platform {

inline std::optional<std::string> itanium_current_exception_type_name() {
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type == nullptr) return std::nullopt;
    int status = 0;
    const std::unique_ptr<char, void (*)(void*)> readable(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    if (status == 0 && readable) return std::string(readable.get());
    return std::string(type->name());
}

}  // namespace vorselplimm::platform
