// Answers questions about the four text rules, one per line of standard input, for comparison
// with Python (compare_text.py). Texts travel as the hex of their UTF-8 bytes, doubles as the hex
// of their 64 bits, so that every line is ASCII:
//   T <hex>   trim                -> <hex>
//   L <hex>   lower-case          -> <hex>
//   N <hex>   number text         -> <bits> | none
//   S <bits>  shortest double text -> the text
//   U         the code points the Unicode tables behind these rules know (assigned), as
//             <first>-<last> ranges in hex, separated by commas, and then the tables' version
#include <QChar>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "vorselplimm_autoclicker/text.h"

namespace {

constexpr char kDigits[] = "0123456789abcdef";

void hex(std::string& out, std::string_view bytes) {
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
}

bool unhex(std::string_view text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        const auto r = std::from_chars(text.data() + i, text.data() + i + 2, value, 16);
        if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
        out += static_cast<char>(value);
    }
    return true;
}

void bits(std::string& out, double x) {
    const auto b = std::bit_cast<std::uint64_t>(x);
    for (int shift = 60; shift >= 0; shift -= 4) out += kDigits[(b >> shift) & 15];
}

void assigned(std::string& out) {
    bool open = false;
    char32_t first = 0;
    char buf[16];
    auto add = [&](char32_t cp) { out.append(buf, std::to_chars(buf, buf + sizeof buf, cp, 16).ptr); };
    for (char32_t cp = 0; cp <= 0x110000; ++cp) {
        const bool known = cp < 0x110000 && QChar::unicodeVersion(cp) != QChar::Unicode_Unassigned;
        if (known && !open) {
            first = cp;
            open = true;
        } else if (!known && open) {
            if (!out.empty()) out += ',';
            add(first);
            out += '-';
            add(cp - 1);
            open = false;
        }
    }
    out += ' ';
    out += std::to_string(static_cast<int>(QChar::currentUnicodeVersion()));
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    int status = 0;
    while (std::getline(std::cin, line)) {
        out.clear();
        const std::string_view arg = line.size() > 2 ? std::string_view(line).substr(2) : std::string_view();
        std::string text;
        if (line == "U") {
            assigned(out);
        } else if (line.size() < 2 || line[1] != ' ' || (line[0] != 'S' && !unhex(arg, text))) {
            out = "error";
            status = 2;
        } else if (line[0] == 'T') {
            hex(out, vorselplimm::text::trim(text));
        } else if (line[0] == 'L') {
            hex(out, vorselplimm::text::to_lower(text));
        } else if (line[0] == 'N') {
            if (const auto value = vorselplimm::text::parse_number_text(text)) {
                bits(out, *value);
            } else {
                out = "none";
            }
        } else if (line[0] == 'S') {
            std::uint64_t b = 0;
            const auto r = std::from_chars(arg.data(), arg.data() + arg.size(), b, 16);
            if (r.ec != std::errc() || r.ptr != arg.data() + arg.size()) {
                out = "error";
                status = 2;
            } else {
                out = vorselplimm::text::shortest_double_text(std::bit_cast<double>(b));
            }
        } else {
            out = "error";
            status = 2;
        }
        out += '\n';
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return status;
}
