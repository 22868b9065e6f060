#include "vorselplimm_autoclicker/text.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>

namespace {

using vorselplimm::text::code_point_count;
using vorselplimm::text::is_valid_utf8;
using vorselplimm::text::parse_number_text;
using vorselplimm::text::shortest_double_text;
using vorselplimm::text::to_lower;
using vorselplimm::text::trim;

// Qt adopts the environment's locale at start-up; do the same here so that a German decimal
// comma would show up in any result that leaned on the C locale.
const bool kLocaleFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;

constexpr double kInf = std::numeric_limits<double>::infinity();

// Same double, bit for bit (so -0.0 differs from 0.0); any NaN equals any NaN.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST(Locale, TestsRunUnderADecimalCommaLocale) {
    // Not a failure when the locale is missing, but it means the locale tests prove nothing.
    if (!kLocaleFromEnvironment || std::string(std::localeconv()->decimal_point) != ",") {
        GTEST_SKIP() << "de_DE.UTF-8 not active; locale independence not exercised";
    }
    EXPECT_EQ(shortest_double_text(0.75), "0.75");
    EXPECT_TRUE(same(*parse_number_text("0.75"), 0.75));
    EXPECT_EQ(parse_number_text("0,75"), std::nullopt);
}

TEST(Trim, RemovesWhiteSpaceAndInformationSeparatorsAtBothEndsOnly) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {" a ", "a"},
        {"\t\n\v\f\ra b\r\n", "a b"},
        {"\x1c\x1d\x1e\x1f"
         "x"
         "\x1f",
         "x"},
        {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000up\u0085", "up"},
        {"a\u3000b", "a\u3000b"},
        // Look like space but are not White_Space.
        {"\u200bx\u200b", "\u200bx\u200b"},
        {"\ufeffx", "\ufeffx"},
        {" \ufeff ", "\ufeff"},
        {"\ufeff\ufeff", "\ufeff\ufeff"},
        {"\x1b"
         "x",
         "\x1b"
         "x"},
        {" \xc3\xa9 ", "\xc3\xa9"},
        {" \xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(trim(c.in), c.out);
    }
}

TEST(Trim, LeavesMalformedBytesInPlace) {
    EXPECT_EQ(trim(" \xff "), "\xff");
    EXPECT_EQ(trim("\xe2\x80"), "\xe2\x80");  // a truncated U+2000 is not white space
}

TEST(ToLower, FullLowerCasingWithFinalSigma) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"CTRL+Shift+F6", "ctrl+shift+f6"},
        {"\u00c9", "\u00e9"},
        {"\u0130", "i\u0307"},  // full mapping: one character becomes two
        {"\u1e9e", "\u00df"},
        {"\u01c5", "\u01c6"},
        {"\u03a3", "\u03c3"},                                      // alone: no cased letter before
        {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},  // word-final
        {"\u03a3\u0391", "\u03c3\u03b1"},                          // word-initial
        {"\u0391\u03a3\u0391", "\u03b1\u03c3\u03b1"},              // inside
        {"\u0391\u03a3 \u0392", "\u03b1\u03c2 \u03b2"},            // a space ends the word
        {"\u0391\u03a3.\u0392", "\u03b1\u03c3.\u03b2"},            // '.' is case-ignorable: not final
        {"\u0391'\u03a3", "\u03b1'\u03c2"},                        // ignorable between letter and sigma
        {"\u0391\u03a3\u0301", "\u03b1\u03c2\u0301"},              // combining mark after the sigma
        {"1\u03a3", "1\u03c3"},                                    // a digit is not cased
        // U+0345 is cased and case-ignorable at once: it is skipped, never taken for the letter.
        {"\u0345\u03a3", "\u0345\u03c3"},
        {"A\u03a3\u0345", "a\u03c2\u0345"},
        {"A\u0345\u03a3", "a\u0345\u03c2"},
        {"A\u03a3\u0345B", "a\u03c3\u0345b"},
        {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // outside the BMP: U+10400 -> U+10428
        // U+FEFF is a character like any other, wherever it stands; nothing takes it for a
        // byte-order mark.
        {"\ufeff", "\ufeff"},
        {"\ufeffA", "\ufeffa"},
        {"\ufeff\ufeff", "\ufeff\ufeff"},
        {"\ufeff\ufeffA", "\ufeff\ufeffa"},
        {"A\ufeffB", "a\ufeffb"},
        {"\u03a3\ufeffA", "\u03c3\ufeffa"},            // the run after a sigma starts with it
        {"\u0391\u03a3\ufeff", "\u03b1\u03c2\ufeff"},  // format character: ignorable
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(to_lower(c.in), c.out);
    }
}

TEST(CodePoints, CountAndValidity) {
    EXPECT_EQ(code_point_count(""), 0u);
    EXPECT_EQ(code_point_count("\\"), 1u);
    EXPECT_EQ(code_point_count("\u00e9"), 1u);
    EXPECT_EQ(code_point_count("\xf0\x9f\x98\x80"), 1u);
    EXPECT_EQ(code_point_count("f6"), 2u);

    const struct {
        const char* bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"abc", true},
        {"\u00e9\u20ac\U0001F600", true},
        {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
        {"\xc0\x80", false},          // overlong NUL
        {"\xe0\x80\xaf", false},      // overlong '/'
        {"\xed\xa0\x80", false},      // encoded surrogate
        {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
        {"\x80", false},              // lone continuation
        {"\xc3", false},              // truncated at the end
        {"\xe2\x82x", false},         // truncated in the middle
        {"\xff", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(NumberText, ReadsTheNumbersTheRulesAllowAndNothingElse) {
    const std::string many_nines(400, '9');
    const std::string tiny = "0." + std::string(400, '0') + "1";
    const std::optional<double> no;
    const struct {
        std::string in;
        std::optional<double> value;  // nothing: not a number
    } cases[] = {
        // The decimal forms.
        {"1.5", 1.5},
        {" 2 ", 2.0},
        {"\u00a0\u30003\u2028", 3.0},
        {"+4", 4.0},
        {"-4", -4.0},
        {"5.", 5.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.e1", 50.0},
        {"1e3", 1000.0},
        {"1E+3", 1000.0},
        {"25e-1", 2.5},
        {"007", 7.0},
        {"0", 0.0},
        {"-0", -0.0},
        {"-0.0e5", -0.0},
        {"1_000", 1000.0},
        {"1_000.000_5", 1000.0005},
        {"1_0e1_0", 1e11},
        {"\u0661\u0662\u0663", 123.0},  // Arabic-Indic digits
        {"\u0661.\u0665", 1.5},
        {"\uff11\uff12", 12.0},                 // fullwidth digits
        {"\u0967_\u0966\u0966\u0966", 1000.0},  // Devanagari, with an underscore
        {"\U0001D7CF\U0001D7D0", 12.0},         // mathematical bold digits (non-BMP)
        {"1e\u0662", 100.0},                    // script digits in the exponent
        {"0.75", 0.75},
        {"0.1", 0.1},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"4.9406564584124654e-324", 5e-324},
        // Infinity and NaN, words in any case.
        {"inf", kInf},
        {"INF", kInf},
        {"+Inf", kInf},
        {"-inf", -kInf},
        {"infinity", kInf},
        {"-InFiNiTy", -kInf},
        {" Infinity ", kInf},
        {"nan", std::nan("")},
        {"NaN", std::nan("")},
        {"-nAn", std::nan("")},
        {"+NAN", std::nan("")},
        // Rounded to nearest, ties to even.
        // 2^53 + 1 lies halfway between 2^53 and 2^53 + 2: the even one wins.
        {"9007199254740993", 9007199254740992.0},
        {"9_007_199_254_740_995", 9007199254740996.0},
        {"9007199254740993.0000000000000000000000001", 9007199254740994.0},
        // The exact midpoint between 0.1 and the next double, and a hair above it.
        {"0.100000000000000012490009027033011079765856266021728515625", 0.1},
        {"0.1000000000000000124900090270330110797658562660217285156250001", 0.10000000000000002},
        // Half the smallest subnormal is a tie that goes to zero; a hair more does not.
        {"2."
         "470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181808179961"
         "898982823477228588654633283551779698981993873980053909390631503565951557022639229085839244910518443"
         "593180284993653615250031937045767824921936562366986365848075700158576926990370631192827955855133292"
         "783433840935197801553124659726357957462276646527282722005637400648549997709659947045402082816622623"
         "785739345073633900796776193057750674017632467360096895134053553745851666113422376667860416215968046"
         "191446729184030053005753084904876539171138659164623952491262365388187963623937328042389101867234849"
         "766823508986338858792562830275599565752445550725518931369083625477918694866799496832404970582102851"
         "3185451396213837722826145437693412532098591327667236328125e-324",
         0.0},
        {"2.4703282292062328e-324", 5e-324},
        {"-2.4703282292062327e-324", -0.0},
        // Out of range: infinity, or zero of its sign.
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"1.7976931348623159e308", kInf},  // past the largest double by more than half an ulp
        {many_nines, kInf},
        {"-" + many_nines + ".5", -kInf},
        {"1e99999999999999999999999", kInf},
        {"0.00001e-99999999999999999999", 0.0},
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {tiny, 0.0},
        {"-" + tiny, -0.0},
        {"0e999999999", 0.0},
        {"-0e-999999999", -0.0},
        {"0." + std::string(500, '0') + "1e500", 0.1},  // scale evened out by the exponent
        // Everything else.
        {"", no},
        {"   ", no},
        {"+", no},
        {"-", no},
        {".", no},
        {"+.", no},
        {"e5", no},
        {".e5", no},
        {"1e", no},
        {"1e+", no},
        {"1e-", no},
        {"1.5.2", no},
        {"--1", no},
        {"+-1", no},
        {"1_", no},
        {"_1", no},
        {"1__0", no},
        {"1_.5", no},
        {"1._5", no},
        {"1e_5", no},
        {"1e5_", no},
        {"_", no},
        {"1 000", no},
        {"1,5", no},
        {"0,75", no},
        {"0x10", no},
        {"1f", no},
        {"1d", no},
        {"fast", no},
        {"infin", no},
        {"infinit", no},
        {"infinityy", no},
        {"nana", no},
        {"in f", no},
        {"- 1", no},
        {"\u00b2", no},
        {"\u2167", no},
        {"\u00bd", no},   // numeric, but not decimal digits
        {"1\u200b", no},  // zero-width space is not white space
        {"\x1c"
         "1",
         no},  // only Unicode white space is ignored here
        {"1\xff", no},
        {"\xc3", no},      // malformed UTF-8
        {"\uff0b1", no},   // fullwidth plus is no sign
        {"1\uff0e5", no},  // fullwidth full stop is no point
        {"1\uff455", no},  // fullwidth e is no exponent mark
        {"++inf", no},
        {"inf.0", no},
        {"1inf", no},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in.substr(0, 40)));
        const auto got = parse_number_text(c.in);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << (got ? *got : 0.0);
        if (got) {
            EXPECT_TRUE(same(*got, *c.value)) << *got;
        }
    }
}

TEST(ShortestDoubleText, PlainBetweenExponentsMinus4And15ElseExponentForm) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.75, "0.75"},
        {120.0, "120.0"},
        {3.0, "3.0"},
        {0.15, "0.15"},
        {0.0001, "0.0001"},
        {0.00015, "0.00015"},
        {123456789.0, "123456789.0"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e-05, "1e-05"},
        {1.5e-05, "1.5e-05"},
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {1e100, "1e+100"},
        {5e-324, "5e-324"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100.0, "100.0"},
        {1e15, "1000000000000000.0"},
        {1.5, "1.5"},
        {-2.5, "-2.5"},
        {-1e-05, "-1e-05"},
        {-1e16, "-1e+16"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {123456.789e3, "123456789.0"},
        {1e22, "1e+22"},
        {1e-7, "1e-07"},
        {9.999999999999999e-5, "9.999999999999999e-05"},
        {std::nan(""), "nan"},
        {kInf, "inf"},
        {-kInf, "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(shortest_double_text(c.x), c.text);
    }
}

TEST(ShortestDoubleText, ReadsBackAsTheSameDouble) {
    std::mt19937_64 rng(20240611);
    for (int k = 0; k < 20000; ++k) {
        const double x = std::bit_cast<double>(rng());
        if (!std::isfinite(x)) continue;
        const std::string text = shortest_double_text(x);
        const auto back = parse_number_text(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_TRUE(same(*back, x)) << text;
    }
}

}  // namespace
