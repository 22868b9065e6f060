#include "vorselplimm_autoclicker/text.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace vorselplimm::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `i` and advances past it. A malformed sequence yields U+FFFD and
// advances by one byte, so callers never loop forever and never read past the end.
char32_t decode(std::string_view s, std::size_t& i, bool* ok = nullptr) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    if (ok) *ok = true;
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    }
    if (len != 0 && i + len <= s.size()) {
        bool good = true;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned char b = byte(i + k);
            if ((b & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if (good && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
            i += len;
            return cp;
        }
    }
    if (ok) *ok = false;
    ++i;
    return kReplacement;
}

void append_utf8_impl(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The Unicode White_Space property: a short, stable list.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// White_Space plus the four information separators, which users paste from spreadsheets.
bool is_trimmed(char32_t c) { return is_white_space(c) || (c >= 0x1C && c <= 0x1F); }

// Byte range left after removing characters for which `strip` holds at both ends.
template <typename Pred>
std::string_view strip_ends(std::string_view s, Pred strip) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!strip(decode(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    for (std::size_t i = begin; i < s.size();) {
        if (!strip(decode(s, i))) end = i;
    }
    return s.substr(begin, end - begin);
}

struct Range {
    char32_t first, last;
};

// Characters that are cased without being of a letter case category (Other_Lowercase and
// Other_Uppercase), needed for the final-sigma context.
constexpr std::array kOtherCased{
    Range{0x00AA, 0x00AA},   Range{0x00BA, 0x00BA},   Range{0x02B0, 0x02B8},   Range{0x02C0, 0x02C1},
    Range{0x02E0, 0x02E4},   Range{0x0345, 0x0345},   Range{0x037A, 0x037A},   Range{0x10FC, 0x10FC},
    Range{0x1D2C, 0x1D6A},   Range{0x1D78, 0x1D78},   Range{0x1D9B, 0x1DBF},   Range{0x2071, 0x2071},
    Range{0x207F, 0x207F},   Range{0x2090, 0x209C},   Range{0x2160, 0x217F},   Range{0x24B6, 0x24E9},
    Range{0x2C7C, 0x2C7D},   Range{0xA69C, 0xA69D},   Range{0xA770, 0xA770},   Range{0xA7F2, 0xA7F4},
    Range{0xA7F8, 0xA7F9},   Range{0xAB5C, 0xAB5F},   Range{0xAB69, 0xAB69},   Range{0x10780, 0x10780},
    Range{0x10783, 0x10785}, Range{0x10787, 0x107B0}, Range{0x107B2, 0x107BA}, Range{0x1E030, 0x1E06D},
    Range{0x1F130, 0x1F149}, Range{0x1F150, 0x1F169}, Range{0x1F170, 0x1F189},
};

bool is_cased(char32_t c) {
    switch (QChar::category(c)) {
        case QChar::Letter_Uppercase:
        case QChar::Letter_Lowercase:
        case QChar::Letter_Titlecase: return true;
        default:
            return std::any_of(kOtherCased.begin(), kOtherCased.end(),
                               [c](Range r) { return c >= r.first && c <= r.last; });
    }
}

bool is_case_ignorable(char32_t c) {
    switch (c) {
        // Word_Break MidLetter, MidNumLet and Single_Quote.
        case 0x0027:
        case 0x002E:
        case 0x003A:
        case 0x00B7:
        case 0x0387:
        case 0x055F:
        case 0x05F4:
        case 0x2018:
        case 0x2019:
        case 0x2024:
        case 0x2027:
        case 0xFE13:
        case 0xFE52:
        case 0xFE55:
        case 0xFF07:
        case 0xFF0E:
        case 0xFF1A: return true;
        default: break;
    }
    switch (QChar::category(c)) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_Enclosing:
        case QChar::Other_Format:
        case QChar::Letter_Modifier:
        case QChar::Symbol_Modifier: return true;
        default: return false;
    }
}

// A capital sigma is final when a cased letter comes before it and none after it, skipping
// case-ignorable characters on both sides. A character that is both (U+0345) is skipped like any
// other ignorable one, as Unicode's context rule and ICU have it: only the first character past
// the ignorable ones counts.
bool is_final_sigma(const std::u32string& cps, std::size_t at) {
    std::size_t k = at;
    while (k > 0 && is_case_ignorable(cps[k - 1])) --k;
    if (k == 0 || !is_cased(cps[k - 1])) return false;
    k = at + 1;
    while (k < cps.size() && is_case_ignorable(cps[k])) ++k;
    return k == cps.size() || !is_cased(cps[k]);
}

std::string lower_run(const std::u32string& cps, std::size_t from, std::size_t to) {
    if (from == to) return {};
    // Built unit by unit: Qt's conversions from UCS-4 (and from UTF-8) take a leading U+FEFF for a
    // byte-order mark and drop it, and every character of the text has to be kept.
    QString run;
    run.reserve(static_cast<qsizetype>(to - from));
    for (std::size_t k = from; k < to; ++k) {
        const char32_t c = cps[k];
        if (QChar::requiresSurrogates(c)) {
            run.append(QChar(QChar::highSurrogate(c)));
            run.append(QChar(QChar::lowSurrogate(c)));
        } else {
            run.append(QChar(static_cast<char16_t>(c)));
        }
    }
    const QByteArray bytes = run.toLower().toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Value of a decimal digit (ASCII or any other script's Nd character), or -1.
int digit_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c < 0x80) return -1;
    if (QChar::category(c) != QChar::Number_DecimalDigit) return -1;
    return QChar::digitValue(c);
}

bool ascii_iequals(std::u32string_view a, std::string_view lower) {
    if (a.size() != lower.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char32_t c = a[i];
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != static_cast<unsigned char>(lower[i])) return false;
    }
    return true;
}

// Reads a run of digits with single underscores between digits into `out` (as ASCII digits).
// Returns false when the run is empty or an underscore is misplaced.
bool read_digits(const std::u32string& cps, std::size_t& i, std::string& out) {
    const std::size_t start_len = out.size();
    bool last_was_digit = false;
    while (i < cps.size()) {
        const int d = digit_value(cps[i]);
        if (d >= 0) {
            out += static_cast<char>('0' + d);
            last_was_digit = true;
        } else if (cps[i] == U'_') {
            if (!last_was_digit || i + 1 >= cps.size() || digit_value(cps[i + 1]) < 0) return false;
            last_was_digit = false;
        } else {
            break;
        }
        ++i;
    }
    return out.size() > start_len;
}

}  // namespace

char32_t next_code_point(std::string_view utf8, std::size_t& i) { return decode(utf8, i); }

void append_utf8(std::string& out, char32_t cp) { append_utf8_impl(out, cp); }

std::string trim(std::string_view utf8) { return std::string(strip_ends(utf8, is_trimmed)); }

std::string to_lower(std::string_view utf8) {
    std::u32string cps;
    cps.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) cps += decode(utf8, i);

    // Qt lower-cases context-free; only the final sigma needs its neighbours.
    std::string out;
    std::size_t run_start = 0;
    for (std::size_t k = 0; k < cps.size(); ++k) {
        if (cps[k] != 0x03A3) continue;
        out += lower_run(cps, run_start, k);
        append_utf8_impl(out, is_final_sigma(cps, k) ? 0x03C2 : 0x03C3);
        run_start = k + 1;
    }
    out += lower_run(cps, run_start, cps.size());
    return out;
}

std::size_t code_point_count(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size(); ++n) decode(utf8, i);
    return n;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        bool ok = true;
        decode(bytes, i, &ok);
        if (!ok) return false;
    }
    return true;
}

std::optional<double> parse_number_text(std::string_view utf8) {
    const std::string_view body = strip_ends(utf8, is_white_space);
    std::u32string cps;
    cps.reserve(body.size());
    for (std::size_t i = 0; i < body.size();) {
        bool ok = true;
        cps += decode(body, i, &ok);
        if (!ok) return std::nullopt;
    }

    std::size_t i = 0;
    bool negative = false;
    if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) {
        negative = cps[i] == U'-';
        ++i;
    }
    const std::u32string_view word = std::u32string_view(cps).substr(i);
    if (ascii_iequals(word, "inf") || ascii_iequals(word, "infinity")) {
        return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (ascii_iequals(word, "nan")) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return negative ? -nan : nan;
    }

    // Mantissa: int digits, optional "." and fraction digits; at least one digit overall.
    std::string digits;
    std::size_t int_digits = 0;
    const bool has_int = i < cps.size() && digit_value(cps[i]) >= 0;
    if (has_int) {
        if (!read_digits(cps, i, digits)) return std::nullopt;
        int_digits = digits.size();
    }
    bool has_frac = false;
    if (i < cps.size() && cps[i] == U'.') {
        ++i;
        if (i < cps.size() && digit_value(cps[i]) >= 0) {
            if (!read_digits(cps, i, digits)) return std::nullopt;
            has_frac = true;
        }
    }
    if (!has_int && !has_frac) return std::nullopt;

    // Exponent, saturated far beyond where every value is infinity or zero.
    constexpr std::int64_t kExpCap = 1'000'000'000;
    std::int64_t exponent = 0;
    if (i < cps.size() && (cps[i] == U'e' || cps[i] == U'E')) {
        ++i;
        bool exp_negative = false;
        if (i < cps.size() && (cps[i] == U'+' || cps[i] == U'-')) {
            exp_negative = cps[i] == U'-';
            ++i;
        }
        std::string exp_digits;
        if (!read_digits(cps, i, exp_digits)) return std::nullopt;
        for (const char c : exp_digits) {
            exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), kExpCap);
        }
        if (exp_negative) exponent = -exponent;
    }
    if (i != cps.size()) return std::nullopt;

    const double sign = negative ? -1.0 : 1.0;
    const std::size_t leading_zeros = std::min(digits.find_first_not_of('0'), digits.size());
    if (leading_zeros == digits.size()) return sign * 0.0;

    // value = 0.<significant> x 10^scale
    const std::string_view significant = std::string_view(digits).substr(leading_zeros);
    const std::int64_t scale =
        static_cast<std::int64_t>(int_digits) - static_cast<std::int64_t>(leading_zeros) + exponent;
    if (scale > 400) return sign * std::numeric_limits<double>::infinity();
    if (scale < -400) return sign * 0.0;

    std::string ascii = "0.";
    ascii += significant;
    ascii += 'e';
    char buf[24];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, scale);
    (void)ec;  // a 64-bit integer always fits
    ascii.append(buf, end);

    double magnitude = 0.0;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), magnitude);
    if (result.ec == std::errc::result_out_of_range) {
        // Either beyond the largest double or below half the smallest subnormal.
        magnitude = scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return sign * magnitude;
}

std::string shortest_double_text(double x) {
    if (std::isnan(x)) return "nan";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";

    // Shortest round-trip digits, nearest to x among equally short ones, in d.ddde±n form.
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    (void)ec;
    const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e_pos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_pos)) {
        if (c != '.') digits += c;
    }
    int n = 0;
    const std::string_view exp_text = sci.substr(e_pos + 1);
    const char* exp_begin = exp_text.data() + (exp_text.front() == '+' ? 1 : 0);
    std::from_chars(exp_begin, exp_text.data() + exp_text.size(), n);

    std::string out = x < 0 ? "-" : "";
    if (n >= -4 && n <= 15) {
        if (n >= 0) {
            const std::size_t int_len = static_cast<std::size_t>(n) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-n - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits.front();
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += n < 0 ? "e-" : "e+";
    const int abs_n = n < 0 ? -n : n;
    if (abs_n < 10) out += '0';
    char nbuf[8];
    const auto nres = std::to_chars(nbuf, nbuf + sizeof nbuf, abs_n);
    out.append(nbuf, nres.ptr);
    return out;
}

}  // namespace vorselplimm::text
