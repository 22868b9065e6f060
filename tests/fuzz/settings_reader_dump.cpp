// Prints the settings reader's verdict on each file named on the command line, one line per
// file, for comparison with another JSON implementation (compare_json.py). The reader is the
// settings file's: a UTF-8 byte order mark at the start is skipped.
//   reject
//   accept <value>
// where <value> is ASCII JSON in a tagged form that keeps what the comparison needs:
//   null, true, false, ["n", "<shortest round-trip text: 1.5, inf, -inf, nan, -0>"],
//   ["s", "<hex of the UTF-8 bytes>"], ["a", [values]], ["o", [["<hex of key>", value], ...]]
// Objects keep their members in document order, duplicates included.
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/json.h"

namespace {

using vorselplimm::json::Value;

void hex(std::string& out, std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
}

void dump(std::string& out, const Value& v) {
    switch (v.kind) {
        case Value::Kind::Null: out += "null"; return;
        case Value::Kind::Bool: out += v.boolean ? "true" : "false"; return;
        case Value::Kind::Number: {
            char buf[64];
            const auto r = std::to_chars(buf, buf + sizeof buf, v.number);
            out += "[\"n\",\"";
            out.append(buf, r.ptr);
            out += "\"]";
            return;
        }
        case Value::Kind::String:
            out += "[\"s\",\"";
            hex(out, v.string);
            out += "\"]";
            return;
        case Value::Kind::Array: {
            out += "[\"a\",[";
            bool first = true;
            for (const Value& item : v.array) {
                if (!first) out += ',';
                first = false;
                dump(out, item);
            }
            out += "]]";
            return;
        }
        case Value::Kind::Object: {
            out += "[\"o\",[";
            bool first = true;
            for (const auto& [key, item] : v.object) {
                if (!first) out += ',';
                first = false;
                out += "[\"";
                hex(out, key);
                out += "\",";
                dump(out, item);
                out += ']';
            }
            out += "]]";
            return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fputs("cannot read the file\n", stderr);
            std::fputs("error\n", stdout);
            status = 2;
            continue;
        }
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::string line;
        if (const auto doc = vorselplimm::parse_settings_file(text)) {
            line = "accept ";
            dump(line, *doc);
        } else {
            line = "reject";
        }
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    return status;
}
