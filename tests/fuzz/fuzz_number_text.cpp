// Number text on arbitrary bytes. Accepted values survive a trip through the shortest double
// text, and plain ASCII decimals agree with the C library's correctly rounded reader (the fuzzer
// runs in the "C" locale, so its decimal point is ".").
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorselplimm_autoclicker/text.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal digits, sign, point and exponent only: the part of the grammar that the C library
// reads the same way.
bool plain_ascii_decimal(std::string_view s) {
    for (const char c : s) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vorselplimm::text::parse_number_text;
    using vorselplimm::text::shortest_double_text;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto value = parse_number_text(text);
    if (!value) return 0;

    const std::string shortest = shortest_double_text(*value);
    const auto back = parse_number_text(shortest);
    check(back && same_number(*back, *value));

    while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
    if (!text.empty() && plain_ascii_decimal(text)) {
        const std::string copy(text);
        char* end = nullptr;
        const double reference = std::strtod(copy.c_str(), &end);
        check(end == copy.c_str() + copy.size());
        check(same_number(reference, *value));
    }
    return 0;
}
