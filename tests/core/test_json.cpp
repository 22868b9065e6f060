/*
 * Checks the JSON reader, and the string writer beside it, through literal documents. A successful
 * parse yields an optional Value, whose kind tells which of its fields to look at; refused text
 * yields an empty optional. The tests go from accepted values, duplicate keys, numbers and
 * escapes, through a round trip from append_string back into parse, to malformed text and the
 * nesting limit. They share no state beyond one constant, so they can run in any order.
 */
#include "vorselplimm_autoclicker/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using vorselplimm::json::parse;
using vorselplimm::json::Value;
using Kind = Value::Kind;

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(Json, ReadsEveryKindOfValue) {
    const auto doc = parse(
        " {\"n\": null, \"t\": true, \"f\": false, \"num\": -12.5e1, \"s\": \"x\",\r\n"
        "\t\"a\": [1, [], {}], \"o\": {\"k\": \"v\"}, \"z\": 0, \"e\": -0.0E-0} ");
    // An empty optional must end the test here, because the lines below dereference doc.
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->kind, Kind::Object);
    EXPECT_EQ(doc->find("n")->kind, Kind::Null);
    EXPECT_TRUE(doc->find("t")->boolean);
    EXPECT_EQ(doc->find("f")->kind, Kind::Bool);
    EXPECT_FALSE(doc->find("f")->boolean);
    EXPECT_EQ(doc->find("num")->number, -125.0);
    EXPECT_EQ(doc->find("s")->string, "x");
    ASSERT_EQ(doc->find("a")->array.size(), 3u);
    EXPECT_EQ(doc->find("a")->array[1].kind, Kind::Array);
    EXPECT_EQ(doc->find("a")->array[2].kind, Kind::Object);
    EXPECT_EQ(doc->find("o")->find("k")->string, "v");
    EXPECT_EQ(doc->find("z")->number, 0.0);
    // A plain comparison cannot see the sign of zero, since -0.0 == 0.0, so the sign bit is read
    // instead.
    EXPECT_TRUE(std::signbit(doc->find("e")->number));
    EXPECT_EQ(doc->find("missing"), nullptr);
}

TEST(Json, AnyValueMayStandAtTheTop) {
    EXPECT_EQ(parse("[]")->kind, Kind::Array);
    EXPECT_EQ(parse("5")->number, 5.0);
    EXPECT_EQ(parse("\"s\"")->string, "s");
    EXPECT_EQ(parse("null")->kind, Kind::Null);
    EXPECT_EQ(parse(" true ")->boolean, true);
}

// The members stay in document order with duplicates included, so object[0] is still the first "a"
// (1) while find("a") gives the last one (3).
TEST(Json, LastDuplicateKeyWinsAndAllAreKept) {
    const auto doc = parse(R"({"a": 1, "b": 2, "a": 3})");
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->find("a")->number, 3.0);
    EXPECT_EQ(doc->object.size(), 3u);
    EXPECT_EQ(doc->object[0].first, "a");
}

// Exactly three non-finite spellings are accepted: NaN, Infinity and -Infinity. A number too large
// for a double is no error but becomes an infinity of its sign, and one too small becomes a zero
// that keeps its sign.
TEST(Json, NonFiniteTokensAndOutOfRangeNumbers) {
    const auto doc = parse("[NaN, Infinity, -Infinity, 1e400, -1e400, 1e-400, -1e-400, " +
                           std::string(400, '9') + ", -" + std::string(400, '9') + ".5, 9007199254740993]");
    ASSERT_TRUE(doc);
    const auto& a = doc->array;
    ASSERT_EQ(a.size(), 10u);
    // NaN compares unequal even to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(a[0].number));
    EXPECT_EQ(a[1].number, kInf);
    EXPECT_EQ(a[2].number, -kInf);
    EXPECT_EQ(a[3].number, kInf);
    EXPECT_EQ(a[4].number, -kInf);
    EXPECT_EQ(a[5].number, 0.0);
    EXPECT_TRUE(std::signbit(a[6].number));
    EXPECT_EQ(a[7].number, kInf);
    EXPECT_EQ(a[8].number, -kInf);
    // 9007199254740993 is 2^53 + 1, halfway between the doubles 2^53 and 2^53 + 2; the tie goes to
    // the even significand, 2^53.
    EXPECT_EQ(a[9].number, 9007199254740992.0);  // nearest, ties to even
}

TEST(Json, StringEscapes) {
    const struct {
        const char* json;
        std::string text;
    } cases[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u00e9\u00E9")", "\u00e9\u00e9"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\ud83d\ude00")", "\U0001F600"},  // surrogate pair
        {R"("\uD800\uDC00")", "\U00010000"},
        {"\"\u00e9\U0001F600\x7f\"", "\u00e9\U0001F600\x7f"},  // raw UTF-8 and DEL pass through
        // A lone half of a pair becomes U+FFFD; what follows it is read on its own.
        {R"("\ud800")", "\ufffd"},
        {R"("\udc00x")", "\ufffdx"},
        {R"("\ud800\u0041")", "\ufffdA"},
        {R"("\ud800\ud800\udc00")", "\ufffd\U00010000"},
        {R"("\ude00\ud83d")", "\ufffd\ufffd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto v = parse(c.json);
        ASSERT_TRUE(v);
        ASSERT_EQ(v->kind, Kind::String);
        EXPECT_EQ(v->string, c.text);
    }
}

// What the writer makes, the reader reads back as it was, and the file stays ASCII throughout.
TEST(Json, WrittenStringsReadBackAsTheyWere) {
    const std::string cases[] = {
        "",
        "ctrl+shift+k",
        "\"\\/\b\f\n\r\t",
        std::string("\0\x01\x1f\x7f", 4),
        "\u0080\u00e9\u20ac\ud7ff\ue000\uffff",  // both sides of the surrogate range
        "\U00010000\U0001F600\U0010FFFF",        // the first, a middle and the last pair
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        std::string written;
        vorselplimm::json::append_string(written, c);
        // Holds whether char is signed or not: a UTF-8 byte such as 0xC3 is negative and fails the
        // first test, or is 195 and fails the second. DEL (0x7F) has to be escaped as well.
        for (const char byte : written) ASSERT_TRUE(byte >= 0x20 && byte <= 0x7E) << written;
        const auto v = parse(written);
        ASSERT_TRUE(v) << written;
        ASSERT_EQ(v->kind, Kind::String);
        EXPECT_EQ(v->string, c);
    }
}

TEST(Json, RefusesWhatTheGrammarRefuses) {
    const char* const cases[] = {
        "",
        "   ",
        "\xef\xbb\xbf{}",  // empty, blank, byte-order mark
        "{\"a\": 1,}",
        "[1,]",
        "[,]",
        "{,}",
        "[1,,2]",  // stray commas
        "{} x",
        "{}{}",
        "1 2",
        "[] ]",  // text after the document
        "// c\n{}",
        "{/* c */}",
        "# c\n{}",  // comments
        "01",
        "-01",
        "00",
        "1.",
        "-",
        "+1",
        ".5",
        "1.e5",
        "1e",
        "1e+",
        "-.5",
        "0x10",
        "nan",
        "NAN",
        "infinity",
        "+Infinity",
        "-NaN",
        "Inf",
        "-inf",
        "Infinit",
        "tru",
        "True",
        "nul",
        "falsee",
        "{\"a\" 1}",
        "{\"a\":}",
        "{a: 1}",
        "{'a': 1}",
        "{\"a\": 1 \"b\": 2}",
        "{1: 2}",
        "[1 2]",
        "[",
        "{",
        "{\"a\": [1, 2}",
        "\"abc",
        "[\"a]",
        "\"a\tb\"",
        "\"a\nb\"",
        "\"\x01\"",
        "\"\x1f\"",  // raw control characters
        "\"\\x41\"",
        "\"\\u12\"",
        "\"\\u12G4\"",
        "\"\\ud800\\u12\"",
        "\"\\'\"",
        "\"\\",
        "\"\\u",
        "\"\xff\"",
        "\"\xc3\"",
        "{\"\xed\xa0\x80\": 1}",
        "\xc0\x80",  // invalid UTF-8
        "\f{}",
        "\v{}",
        "\u00a0{}",  // only the four JSON spaces
    };
    for (const char* c : cases) {
        // Wrapped in std::string so that the trace shows the escaped text without a pointer value.
        SCOPED_TRACE(testing::PrintToString(std::string(c)));
        EXPECT_FALSE(parse(c).has_value());
    }
}

TEST(Json, NestingLimitIsAFailureNotACrash) {
    const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse(nested(vorselplimm::json::kMaxDepth)));
    EXPECT_FALSE(parse(nested(vorselplimm::json::kMaxDepth + 1)));
    // Well formed, so depth alone can refuse it. The two unclosed inputs below would be refused
    // anyway; they show that parse returns instead of running out of stack on the way down.
    EXPECT_FALSE(parse(nested(100000)));
    EXPECT_FALSE(parse(std::string(100000, '[')));
    std::string objects;
    for (int k = 0; k < 100000; ++k) objects += "{\"a\":";
    EXPECT_FALSE(parse(objects));
    // The outermost array counts as level one, so three nested arrays just fit a limit of 3 and
    // exceed a limit of 2.
    EXPECT_TRUE(parse("[[[]]]", 3));
    EXPECT_FALSE(parse("[[[]]]", 2));
}

}  // namespace
