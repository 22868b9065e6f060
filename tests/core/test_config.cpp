/*
 * Checks the settings record on its way between memory and disk: written as JSON text, coerced
 * back field by field, loaded from sound and damaged files, saved, and checked before it is
 * applied. The text, coercion and checking tests call their functions directly, while the file
 * tests put bytes into a folder of their own and run a ConfigManager over them. Damage to the
 * document as a whole is expected to give a default record, a bad value only that field's default.
 * Saves are followed through their order: compare with the stored text, keep a damaged file as a
 * numbered copy, write config.json.tmp, rename it into place.
 */
#include "vorselplimm_autoclicker/config.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "support/default_settings.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using vorselplimm::ClickerConfig;
using vorselplimm::ConfigManager;
using vorselplimm::to_settings_text;
namespace json = vorselplimm::json;

// The initializer runs before main, so the tests format and parse numbers under the locale
// selected here and not under the startup "C" locale. Expected texts such as "2.5" must hold even
// where that locale writes a decimal comma. The variable exists only to make the call happen.
[[maybe_unused]] const bool kLocaleFromEnvironment = std::setlocale(LC_ALL, "") != nullptr;
constexpr double kInf = std::numeric_limits<double>::infinity();

// The worked example: a default record, with LF line ends.
const std::string kDefaultText(vp_test::DEFAULT_SETTINGS_TEXT);

using vp_test::read_file;
using vp_test::write_file;

// A fresh folder per test, removed afterwards.
class ConfigFiles : public testing::Test {
protected:
    fs::path path() const { return _dir / "config.json"; }
    // The cases of a loop share one file name but each gets a new manager, so no result can come
    // from what an earlier load remembered.
    ClickerConfig load_text(std::string_view bytes) const {
        write_file(path(), bytes);
        return ConfigManager(path()).load();
    }

    // Members are initialized in declaration order and _dir takes its value from _temp, so _temp
    // has to stay first.
    vp_test::TempDir _temp{"config"};
    const fs::path _dir = _temp.path();
};

TEST(SettingsText, DefaultRecordIsTheWorkedExample) {
    EXPECT_EQ(to_settings_text(ClickerConfig{}, "\n"), kDefaultText);
    // The ten bytes between 232 and 242 are one CR for each line end: one after the opening brace
    // and one after each of the nine fields. The closing brace has no line end after it.
    EXPECT_EQ(to_settings_text(ClickerConfig{}, "\n").size(), 232u);

    const std::string crlf = vp_test::default_settings_text("\r\n");
    EXPECT_EQ(to_settings_text(ClickerConfig{}, "\r\n"), crlf);
    EXPECT_EQ(crlf.size(), 242u);
}

// The text of one field's value, as written in the file.
std::string written_value(const ClickerConfig& cfg, std::string_view key) {
    const std::string text = to_settings_text(cfg, "\n");
    // The indent and both quotes are part of the marker, so a key is matched only as a whole
    // member name at the start of its line.
    const std::string marker = "  \"" + std::string(key) + "\": ";
    // The key must be a field of the record: for an unknown one find returns npos, and the sum
    // would wrap to a meaningless position.
    const std::size_t from = text.find(marker) + marker.size();
    std::size_t to = text.find('\n', from);
    // The line end bounds the value, because line breaks inside strings are written escaped. One
    // comma is dropped if there is one, as the last member has none: a line holding "light",
    // yields "light" with its quotes.
    if (text[to - 1] == ',') --to;
    return text.substr(from, to - from);
}

// Pins the number format: whole doubles keep ".0" so that they differ from integers, exponents
// have at least two digits, negative zero keeps its sign, and a NaN loses it.
TEST(SettingsText, DoubleAndIntegerValues) {
    const struct {
        double x;
        const char* text;
    } doubles[] = {
        {1e-05, "1e-05"},      {0.0001, "0.0001"},     {1e16, "1e+16"},    {100.0, "100.0"},
        {-0.0, "-0.0"},        {-2.5, "-2.5"},         {kInf, "Infinity"}, {-kInf, "-Infinity"},
        {std::nan(""), "NaN"}, {-std::nan(""), "NaN"},
    };
    for (const auto& d : doubles) {
        SCOPED_TRACE(d.text);
        ClickerConfig cfg;
        // The same number goes into all four double fields, so a field written by a different rule
        // would show up under its key.
        cfg.attack_interval = cfg.eat_interval = cfg.eat_duration = cfg.look_away_settle_time = d.x;
        for (const char* key : {"attack_interval", "eat_interval", "eat_duration", "look_away_settle_time"}) {
            EXPECT_EQ(written_value(cfg, key), d.text) << key;
        }
    }
    // The lowest int is written as a subtraction because 2147483648 does not fit an int literal,
    // and the minus sign would be applied only afterwards.
    const struct {
        int n;
        const char* text;
    } ints[] = {{0, "0"}, {-3, "-3"}, {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (const auto& i : ints) {
        ClickerConfig cfg;
        cfg.look_away_pixels = i.n;
        EXPECT_EQ(written_value(cfg, "look_away_pixels"), i.text);
    }
    ClickerConfig off;
    off.startup_animation = false;
    EXPECT_EQ(written_value(off, "startup_animation"), "false");
}

TEST(SettingsText, StringsAreEscapedToAscii) {
    // A character beyond U+FFFF becomes a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper ten bits 0x3D give d83d and lower ten 0x200 give de00. DEL is escaped although it is
    // ASCII, and the slash is left alone. The control character row passes its length, since the
    // text would otherwise end at the first NUL, and the last row splits its literal so that "a"
    // is not read as a hex digit of the escape.
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"\u00e9", R"("\u00e9")"},
        {"\U0001F600", R"("\ud83d\ude00")"},
        {"\"\\/\b\f\n\r\t", R"("\"\\/\b\f\n\r\t")"},
        {std::string("\0\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"ctrl+shift+a ~", R"("ctrl+shift+a ~")"},
        {"\u0080\u20ac\uffff", R"("\u0080\u20ac\uffff")"},
        {"\xff"
         "a",
         R"("\ufffda")"},  // broken bytes in a record stay valid JSON
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        ClickerConfig cfg;
        cfg.hotkey = c.in;
        EXPECT_EQ(written_value(cfg, "hotkey"), c.out);
    }
}

// Builds the value a key holds; nullptr stands for an absent key.
struct Parsed {
    explicit Parsed(const char* text) {
        if (text) value = json::parse(text);
    }
    // The pointer leads into this object, so it is good only as long as the Parsed lives.
    const json::Value* get() const { return value ? &*value : nullptr; }
    std::optional<json::Value> value;
};

TEST(Coerce, EveryKindOfValue) {
    constexpr double kFb = 0.75;
    const std::string str_fb = "fallback";
    const struct {
        const char* json;  // nullptr: key absent
        double as_float;
        const char* as_str;           // nullptr: the fallback
        std::optional<bool> as_bool;  // nothing: the fallback
    } cases[] = {
        {nullptr, kFb, nullptr, {}},
        {"null", kFb, nullptr, {}},
        {"2.5", 2.5, nullptr, {}},
        {"-7", -7.0, nullptr, {}},
        {"Infinity", kInf, nullptr, {}},
        {"-Infinity", -kInf, nullptr, {}},
        {"true", 1.0, nullptr, true},
        {"false", 0.0, nullptr, false},
        {R"("1.5")", 1.5, "1.5", {}},
        {R"(" 2 ")", 2.0, "2", {}},
        {R"("1_000")", 1000.0, "1_000", {}},
        {R"("inf")", kInf, "inf", {}},
        {R"("fast")", kFb, "fast", {}},
        {R"("  up  ")", kFb, "up", {}},
        {R"("\u001c\u3000Up\u001f")", kFb, "Up", {}},
        {R"("")", kFb, nullptr, {}},
        {R"("  \t ")", kFb, nullptr, {}},
        {R"("true")", kFb, "true", {}},
        {R"("false")", kFb, "false", {}},
        {"0", 0.0, nullptr, {}},
        {"1", 1.0, nullptr, {}},
        {"[]", kFb, nullptr, {}},
        {"[1]", kFb, nullptr, {}},
        {"{}", kFb, nullptr, {}},
        {R"({"a": 1})", kFb, nullptr, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json ? c.json : "(absent)");
        const Parsed v(c.json);
        if (c.json) {
            // Without this check a text that the parser refuses would leave the value empty and be
            // tested as an absent key, for which the fallback is the right answer.
            ASSERT_TRUE(v.value);
        }
        EXPECT_EQ(ConfigManager::_coerce_float(v.get(), kFb), c.as_float);
        EXPECT_EQ(ConfigManager::_coerce_str(v.get(), str_fb), c.as_str ? c.as_str : str_fb);
        // Both fallbacks are tried because a wrong result that happens to equal one of them would
        // go unnoticed. For "1" the answer must be true with the first and false with the second.
        EXPECT_EQ(ConfigManager::_coerce_bool(v.get(), true), c.as_bool.value_or(true));
        EXPECT_EQ(ConfigManager::_coerce_bool(v.get(), false), c.as_bool.value_or(false));
    }
    // NaN does not equal itself, so it cannot be a row of the table. The temporary Parsed lives
    // until the end of the full expression, which keeps the pointer from get() valid during the
    // call.
    EXPECT_TRUE(std::isnan(ConfigManager::_coerce_float(Parsed("NaN").get(), kFb)));
    EXPECT_TRUE(std::isnan(ConfigManager::_coerce_float(Parsed(R"("-nan")").get(), kFb)));
}

TEST_F(ConfigFiles, NoFileGivesDefaultsAndTouchesNothing) {
    EXPECT_EQ(ConfigManager(path()).load(), ClickerConfig{});
    // The parent folder is missing here as well, and the empty folder checked below shows that
    // loading created neither it nor a file.
    EXPECT_EQ(ConfigManager(_dir / "missing" / "config.json").load(), ClickerConfig{});
    EXPECT_FALSE(fs::exists(path()));
    EXPECT_TRUE(fs::is_empty(_dir));
}

TEST_F(ConfigFiles, ValuesAreReadByTheirField) {
    using Check = std::function<bool(const ClickerConfig&)>;
    // Integers are cut towards zero before the range counts: 2147483647.9 gives 2147483647, while
    // 2147483648 is out of range and gives the default 450. 1e400 overflows to infinity, which a
    // double field takes and an integer field refuses. Of duplicate keys the last one decides,
    // even when it is null and the field so ends at its default. Keys are case-sensitive. Loading
    // does not judge names, so "sideways" comes through as it stands.
    const struct {
        const char* body;  // the object's members
        // A predicate that looks for 0.75, 450, "dark" or a lone backslash expects the field's
        // default, which means that the value was refused. The row with -0.5 expects 0 and so
        // proves a conversion, not a fallback.
        Check check;
    } cases[] = {
        {R"("attack_interval": "1.5")", [](auto& c) { return c.attack_interval == 1.5; }},
        {R"("attack_interval": " 2 ")", [](auto& c) { return c.attack_interval == 2.0; }},
        {R"("attack_interval": true)", [](auto& c) { return c.attack_interval == 1.0; }},
        {R"("attack_interval": false)", [](auto& c) { return c.attack_interval == 0.0; }},
        {R"("attack_interval": "fast")", [](auto& c) { return c.attack_interval == 0.75; }},
        {R"("attack_interval": [])", [](auto& c) { return c.attack_interval == 0.75; }},
        {R"("attack_interval": {})", [](auto& c) { return c.attack_interval == 0.75; }},
        {R"("attack_interval": null)", [](auto& c) { return c.attack_interval == 0.75; }},
        {R"("attack_interval": "1_000")", [](auto& c) { return c.attack_interval == 1000.0; }},
        {R"("look_away_pixels": 12.9)", [](auto& c) { return c.look_away_pixels == 12; }},
        {R"("look_away_pixels": -3.7)", [](auto& c) { return c.look_away_pixels == -3; }},
        {R"("look_away_pixels": "300")", [](auto& c) { return c.look_away_pixels == 300; }},
        {R"("look_away_pixels": true)", [](auto& c) { return c.look_away_pixels == 1; }},
        {R"("look_away_pixels": NaN)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": Infinity)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": -Infinity)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": 1e400)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": "x")", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": 2147483647.9)", [](auto& c) { return c.look_away_pixels == 2147483647; }},
        {R"("look_away_pixels": 2147483648)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": -2147483648.5)",
         [](auto& c) { return c.look_away_pixels == -2147483647 - 1; }},
        {R"("look_away_pixels": -2147483649)", [](auto& c) { return c.look_away_pixels == 450; }},
        {R"("look_away_pixels": -0.5)", [](auto& c) { return c.look_away_pixels == 0; }},
        {R"("eat_interval": Infinity)", [](auto& c) { return c.eat_interval == kInf; }},
        {R"("eat_interval": "inf")", [](auto& c) { return c.eat_interval == kInf; }},
        {R"("eat_duration": -1e400)", [](auto& c) { return c.eat_duration == -kInf; }},
        {R"("look_away_settle_time": "\u0661.\u0665")",
         [](auto& c) { return c.look_away_settle_time == 1.5; }},
        {R"("look_direction": "  up  ")", [](auto& c) { return c.look_direction == "up"; }},
        {R"("look_direction": "sideways")", [](auto& c) { return c.look_direction == "sideways"; }},
        {R"("look_direction": "UP")", [](auto& c) { return c.look_direction == "UP"; }},
        {R"("theme": "")", [](auto& c) { return c.theme == "dark"; }},
        {R"("theme": "   ")", [](auto& c) { return c.theme == "dark"; }},
        {R"("theme": "light")", [](auto& c) { return c.theme == "light"; }},
        {R"("hotkey": 5)", [](auto& c) { return c.hotkey == "\\"; }},
        {R"("hotkey": "\u00e9")", [](auto& c) { return c.hotkey == "\u00e9"; }},
        {R"("hotkey": "\ud83d\ude00")", [](auto& c) { return c.hotkey == "\U0001F600"; }},
        {"\"hotkey\": \"\u00e9\"", [](auto& c) { return c.hotkey == "\u00e9"; }},  // raw UTF-8
        {R"("startup_animation": 0)", [](auto& c) { return c.startup_animation; }},
        {R"("startup_animation": 1)", [](auto& c) { return c.startup_animation; }},
        {R"("startup_animation": "false")", [](auto& c) { return c.startup_animation; }},
        {R"("startup_animation": false)", [](auto& c) { return !c.startup_animation; }},
        {R"("theme": "light", "theme": "dark2")", [](auto& c) { return c.theme == "dark2"; }},
        {R"("theme": "light", "theme": null)", [](auto& c) { return c.theme == "dark"; }},
        {R"("Theme": "light", "THEME": "x")", [](auto& c) { return c.theme == "dark"; }},
        {R"("comment": "hi", "eat_duration": 4)", [](auto& c) { return c.eat_duration == 4.0; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const ClickerConfig cfg = load_text(std::string("{") + c.body + "}");
        EXPECT_TRUE(c.check(cfg));
    }
}

TEST_F(ConfigFiles, OneFieldsBadValueLeavesTheOthers) {
    const ClickerConfig cfg =
        load_text(R"({"theme": "light", "eat_interval": "soon", "look_away_pixels": 10, "hotkey": "f6"})");
    // The expected record starts from the defaults, so comparing whole records shows that "soon"
    // cost eat_interval its value and nothing else.
    ClickerConfig expected;
    expected.theme = "light";
    expected.look_away_pixels = 10;
    expected.hotkey = "f6";
    EXPECT_EQ(cfg, expected);
}

TEST_F(ConfigFiles, DamagedFilesGiveAllDefaults) {
    // The values differ from the defaults, so a loader that kept what it had read before the
    // damage would be caught.
    const std::string good = R"({"attack_interval": 2.0, "theme": "light"})";
    const std::string bom = "\xef\xbb\xbf";
    // The two six-byte rows are "{}" in UTF-16, little and big endian, with the length given
    // because of their NUL bytes. A byte order mark is accepted only once, complete and at the
    // very start. The last row is balanced JSON: it is refused for its 100000 nested arrays, and
    // the point is also that reading it ends in defaults and not in an exhausted stack.
    const std::string cases[] = {
        "",
        bom,
        bom + bom + good,
        " " + bom + good,
        std::string("\xff\xfe{\0}\0", 6),
        std::string("\xfe\xff\0{\0}", 6),
        "\xef\xbb" + good,
        R"({"attack_interval": 2.0, "theme": "li)"
        "\xff"
        R"(ght"})",
        R"({"attack_interval": 2.0, "theme": "light",})",
        R"([{"attack_interval": 2.0}])",
        "2.0",
        R"("attack_interval")",
        "null",
        good + " x",
        good + good,
        "{\"attack_interval\": 2.0, // fast\n}",
        R"({"attack_interval": 02})",
        R"({"attack_interval": 2.})",
        R"({"attack_interval": +2})",
        "{\"theme\": \"li\tght\"}",
        R"({"attack_interval": 2.0, "deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
    };
    for (const auto& c : cases) {
        // The trace shows at most 60 bytes in printable form, as some cases hold raw bytes and the
        // nested one is over 200000 bytes long.
        SCOPED_TRACE(testing::PrintToString(c.substr(0, 60)));
        EXPECT_EQ(load_text(c), ClickerConfig{});
    }
}

// Notepad's "UTF-8 with BOM": the mark is no part of the document, and the user's values load. The
// next save writes the file without it and keeps no copy: nothing was damaged.
TEST_F(ConfigFiles, AByteOrderMarkAtTheStartIsSkippedAndTheSaveDropsIt) {
    const std::string values = "{\r\n  \"attack_interval\": 2.0,\r\n  \"theme\": \"light\"\r\n}";
    const ClickerConfig cfg = load_text("\xef\xbb\xbf" + values);
    ClickerConfig expected;
    expected.attack_interval = 2.0;
    expected.theme = "light";
    EXPECT_EQ(cfg, expected);
    // The parser takes the file's bytes with the mark still on them, so its callers need not strip
    // it.
    ASSERT_TRUE(vorselplimm::parse_settings_file("\xef\xbb\xbf" + values));

    ConfigManager(path()).save(cfg);
    const std::string saved = read_file(path());
    // The loaded file had CR LF line ends. The save writes its own LF form and does not carry over
    // the old style.
    EXPECT_EQ(saved, to_settings_text(expected, "\n"));
    EXPECT_FALSE(saved.starts_with("\xef\xbb\xbf"));
    EXPECT_FALSE(fs::exists(_dir / "config.json.damaged.1"));
    EXPECT_EQ(ConfigManager(path()).load(), expected);
}

TEST_F(ConfigFiles, EveryTruncationOfAFileGivesDefaults) {
    ClickerConfig cfg;
    cfg.attack_interval = 2.0;
    cfg.hotkey = "\U0001F600";
    cfg.theme = "light";
    const std::string full = to_settings_text(cfg, "\n");
    // The whole text has to load first. Otherwise the defaults below could come from something
    // other than the cut.
    ASSERT_EQ(load_text(full), cfg);
    // The cuts run from an empty file to one that lacks only its last byte, the closing brace.
    for (std::size_t n = 0; n < full.size(); ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(load_text(full.substr(0, n)), ClickerConfig{});
    }
}

TEST_F(ConfigFiles, HugeFileGivesDefaults) {
    // 50 MB inside a string that never ends.
    std::string big = R"({"attack_interval": 2.0, "pad": ")";
    big.append(50u * 1024 * 1024, 'a');
    // The attack_interval ahead of the endless string was readable, yet it must not survive.
    EXPECT_EQ(load_text(big), ClickerConfig{});
}

TEST_F(ConfigFiles, DirectoryInPlaceOfTheFileGivesDefaults) {
    fs::create_directory(path());
    EXPECT_EQ(ConfigManager(path()).load(), ClickerConfig{});
}

TEST_F(ConfigFiles, UnreadableFileGivesDefaults) {
    write_file(path(), R"({"theme": "light"})");
    fs::permissions(path(), fs::perms::none);
    // Where clearing the permissions has no effect, as for root, the file still opens and a load
    // would rightly return "light", so there is nothing to test.
    if (std::ifstream(path())) {
        fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
        GTEST_SKIP() << "permissions do not apply to this user";
    }
    EXPECT_EQ(ConfigManager(path()).load(), ClickerConfig{});
}

TEST_F(ConfigFiles, SaveWritesTheExactTextAndLoadReadsItBack) {
    // The values are ones a careless round trip would lose: 0.1 has no exact binary form, 1e-05
    // and 1e16 need exponents, and the hotkey mixes non-ASCII characters with a quote and a
    // backslash.
    ClickerConfig cfg;
    cfg.attack_interval = 0.1;
    cfg.eat_interval = kInf;
    cfg.eat_duration = 1e-05;
    cfg.look_away_pixels = -3;
    cfg.look_away_settle_time = 1e16;
    cfg.look_direction = "down-left";
    cfg.hotkey = "ctrl+\u00e9\U0001F600\"\\";
    cfg.theme = "light";
    cfg.startup_animation = false;
    const ConfigManager manager(path());
    manager.save(cfg);
    EXPECT_EQ(read_file(path()), to_settings_text(cfg, "\n"));
    // The temporary file is renamed over the settings file, so a successful save leaves none
    // behind.
    EXPECT_FALSE(fs::exists(_dir / "config.json.tmp"));
    EXPECT_EQ(manager.load(), cfg);
    // Infinity is stored as a bare word, which strict JSON does not have, so other JSON readers
    // may refuse such a file.
    EXPECT_NE(read_file(path()).find(R"("eat_interval": Infinity,)"), std::string::npos);

    manager.save(ClickerConfig{});
    EXPECT_EQ(read_file(path()), kDefaultText);
}

TEST_F(ConfigFiles, ExtraKeysAreGoneAfterTheNextSave) {
    write_file(path(), R"({"comment": "mine", "theme": "light", "attack_interval": "1.5"})");
    const ConfigManager manager(path());
    // An unknown key is lost in the load, as the record has no field for it. The string "1.5" has
    // become a double by then and is written back without quotes.
    manager.save(manager.load());
    const std::string text = read_file(path());
    EXPECT_EQ(text.find("comment"), std::string::npos);
    EXPECT_NE(text.find(R"("attack_interval": 1.5,)"), std::string::npos);
    EXPECT_NE(text.find(R"("theme": "light",)"), std::string::npos);
}

TEST_F(ConfigFiles, SaveCreatesMissingFoldersAndOverwritesAStaleTemporaryFile) {
    const fs::path nested = _dir / "a" / "b" / "config.json";
    ConfigManager(nested).save(ClickerConfig{});
    EXPECT_EQ(read_file(nested), kDefaultText);

    // The data folder deleted while the program runs comes back with the next save.
    fs::remove_all(_dir / "a");
    write_file(_dir / "stale.json.tmp", "left over from a failed save, and longer than the file");
    ClickerConfig cfg;
    cfg.theme = "light";
    ConfigManager(nested).save(cfg);
    EXPECT_EQ(ConfigManager(nested).load(), cfg);

    ConfigManager(_dir / "stale.json").save(cfg);
    // Comparing the whole text shows that the left-over file neither blocked the save nor left any
    // of its own words in the result.
    EXPECT_EQ(read_file(_dir / "stale.json"), to_settings_text(cfg, "\n"));
    EXPECT_FALSE(fs::exists(_dir / "stale.json.tmp"));
}

// A save of what the file holds already writes nothing, which shows here as a save that does not
// fail although every write would (a folder stands where the temporary file goes). What the file
// holds is what counts, not what this manager wrote or read last.
TEST_F(ConfigFiles, SaveWritesOnlyWhenTheFileHoldsOtherText) {
    ClickerConfig cfg;
    cfg.theme = "light";
    const std::string text = to_settings_text(cfg, "\n");
    const ConfigManager manager(path());
    manager.save(cfg);
    // A folder under the temporary file's name makes each real write fail. From here on, a save
    // that succeeds has not tried to write.
    fs::create_directory(_dir / "config.json.tmp");
    EXPECT_NO_THROW(manager.save(cfg)) << "the unchanged file was written again";
    EXPECT_EQ(read_file(path()), text);
    EXPECT_EQ(manager.load(), cfg);

    struct Case {
        const char* what;
        std::function<void()> change;
    };
    // A comparison by size alone would take this text for the stored one and skip a save that is
    // needed.
    std::string same_size = text;
    same_size[same_size.find("light")] = 'n';  // "night": the same size, a byte changed
    // The lambdas capture by reference and run only when the loop calls them, each on the file
    // that the round before has restored. CR LF line ends count as other text although the values
    // are the same.
    const Case cases[] = {
        {"changed by someone else, same size", [&] { write_file(path(), same_size); }},
        {"someone else's CR LF line ends", [&] { write_file(path(), to_settings_text(cfg, "\r\n")); }},
        {"cut short", [&] { write_file(path(), text.substr(0, text.size() - 1)); }},
        {"removed", [&] { fs::remove(path()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_THROW(manager.save(cfg), std::system_error) << "the save trusted what it wrote before";
        // The blocking folder goes away so that the same save can be shown to succeed, and it is
        // put back at the end of the round because the next case relies on it.
        fs::remove(_dir / "config.json.tmp");
        manager.save(cfg);
        EXPECT_EQ(read_file(path()), text);
        fs::create_directory(_dir / "config.json.tmp");
    }
}

// A file that loads as the defaults as a whole is kept before a save replaces it; one whose values
// only fall back one by one is the user's settings and is simply rewritten.
TEST_F(ConfigFiles, ADamagedFileIsKeptBeforeASaveReplacesIt) {
    const fs::path copy1 = _dir / "config.json.damaged.1";
    const struct {
        const char* what;
        std::string stored;
        bool kept;
    } cases[] = {
        {"a comma too many", R"({"attack_interval": 2.0, "theme": "light",})", true},
        {"not an object", R"([{"attack_interval": 2.0}])", true},
        {"not UTF-8", "{\"theme\": \"li\xffght\"}", true},
        {"empty", "", true},
        {"two byte order marks", "\xef\xbb\xbf\xef\xbb\xbf{\"theme\": \"light\"}", true},
        {"a byte order mark alone", "\xef\xbb\xbf", true},
        {"values that fall back", R"({"attack_interval": "fast", "theme": 5})", false},
        {"extra keys only", R"({"comment": "mine"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The copy of the round before has to go, or the rows that expect none would find it.
        fs::remove(copy1);
        write_file(path(), c.stored);
        const ConfigManager manager(path());
        // For the damaged rows the load gives a default record, and in the last two rows no value
        // differs from the defaults. That is why one expected text fits them all and only the copy
        // tells them apart.
        manager.save(manager.load());
        EXPECT_EQ(read_file(path()), kDefaultText);
        EXPECT_EQ(fs::exists(copy1), c.kept);
        if (c.kept) {
            // The copy holds the original bytes, invalid UTF-8 and byte order marks included, not
            // a repaired text.
            EXPECT_EQ(read_file(copy1), c.stored);
        }
    }
    EXPECT_FALSE(fs::exists(_dir / "config.json.damaged.2"));
}

TEST_F(ConfigFiles, TheLastThreeDamagedFilesAreKeptNewestFirstAndEachOnce) {
    const ConfigManager manager(path());
    const auto copy = [this](int n) { return _dir / ("config.json.damaged." + std::to_string(n)); };
    // Copies shift by one as a new one arrives. After "{1" and "{2" they are {2, {1; the second
    // "{2" changes nothing; "{3" gives {3, {2, {1; and "{4" pushes out the oldest, leaving {4, {3,
    // {2. The file is damaged anew each round because the save has just replaced it with a sound
    // one.
    for (const char* damaged : {"{1", "{2", "{2", "{3", "{4"}) {
        write_file(path(), damaged);
        manager.save(ClickerConfig{});
    }
    // The same damage twice (broken again the same way, or a save tried again) is one copy.
    EXPECT_EQ(read_file(copy(1)), "{4");
    EXPECT_EQ(read_file(copy(2)), "{3");
    EXPECT_EQ(read_file(copy(3)), "{2");
    EXPECT_FALSE(fs::exists(copy(4)));
    // A save of a sound file keeps nothing more.
    manager.save(ClickerConfig{});
    ClickerConfig cfg;
    cfg.theme = "light";
    manager.save(cfg);
    EXPECT_EQ(read_file(copy(1)), "{4");
}

// The copy is the condition of the replacement: a copy that cannot be written fails the save and
// leaves the damaged file where it was.
TEST_F(ConfigFiles, ACopyThatCannotBeKeptFailsTheSaveAndLeavesTheFile) {
    write_file(path(), "{broken");
    // A folder holds the name of the newest copy, so the damaged file has nowhere to go.
    fs::create_directory(_dir / "config.json.damaged.1");
    EXPECT_THROW(ConfigManager(path()).save(ClickerConfig{}), std::system_error);
    EXPECT_EQ(read_file(path()), "{broken");
}

TEST_F(ConfigFiles, AnUnreadableFileIsMovedAsideWhole) {
    write_file(path(), R"({"theme": "light"})");
    fs::permissions(path(), fs::perms::none);
    if (std::ifstream(path())) {
        fs::permissions(path(), fs::perms::owner_read | fs::perms::owner_write);
        GTEST_SKIP() << "permissions do not apply to this user";
    }
    // The content cannot be read and therefore not copied, but a rename needs rights on the
    // folder, not on the file, so the file itself becomes the copy.
    ConfigManager(path()).save(ClickerConfig{});
    EXPECT_EQ(read_file(path()), kDefaultText);
    const fs::path copy1 = _dir / "config.json.damaged.1";
    ASSERT_TRUE(fs::exists(copy1));
    // The moved file has kept its empty permissions and must be opened up before its content can
    // be compared.
    fs::permissions(copy1, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_file(copy1), R"({"theme": "light"})");
}

// The failure names the path; `what` also carries the OS error's text.
void expect_save_fails(const ConfigManager& manager, const ClickerConfig& cfg, const fs::path& named) {
    try {
        manager.save(cfg);
        ADD_FAILURE() << "save did not fail";
    } catch (const std::system_error& e) {
        // The path named is the one the failing step worked on, which may be the temporary file or
        // a folder and not the settings file. It is looked for as a part of the message, so a
        // longer path that begins with it passes too.
        EXPECT_NE(std::string(e.what()).find(named.string()), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find(e.code().message()), std::string::npos) << e.what();
        // A code of zero would mean success, so the exception has to carry a real error.
        EXPECT_TRUE(e.code()) << e.what();
    }
}

TEST_F(ConfigFiles, DirectoryInPlaceOfTheFileFailsAtTheRename) {
    fs::create_directory(path());
    write_file(path() / "inside.txt", "keep me");
    ClickerConfig cfg;
    cfg.theme = "light";
    expect_save_fails(ConfigManager(path()), cfg, path());
    EXPECT_TRUE(fs::is_directory(path()));
    EXPECT_EQ(read_file(path() / "inside.txt"), "keep me");
    // The rename is the last step, so the new text is already complete in the temporary file and
    // stays there when the rename fails.
    EXPECT_EQ(read_file(_dir / "config.json.tmp"), to_settings_text(cfg, "\n"));
    EXPECT_FALSE(fs::exists(_dir / "config.json.damaged.1")) << "a folder is no damaged settings file";
}

TEST_F(ConfigFiles, FailuresBeforeTheRenameLeaveTheFileAsItWas) {
    // A sound file is in place first, so the comparison after the failed save shows that it was
    // not touched.
    ConfigManager(path()).save(ClickerConfig{});

    // The temporary file cannot be created.
    fs::create_directory(_dir / "config.json.tmp");
    ClickerConfig cfg;
    cfg.theme = "light";
    expect_save_fails(ConfigManager(path()), cfg, _dir / "config.json.tmp");
    EXPECT_EQ(read_file(path()), kDefaultText);

    // A file stands where the folder belongs.
    write_file(_dir / "blocker", "");
    // No folder can be created below a plain file, so this save fails before there is a place for
    // a temporary file.
    expect_save_fails(ConfigManager(_dir / "blocker" / "sub" / "config.json"), cfg, _dir / "blocker");
}

// The checks every applied record passes, on values as a stored file gives them (no field texts):
// the same rules as the Controls form's, the names the grid and the theme list do not know made
// into theirs, and a failure for each value that the form would refuse, in the table's order.
TEST(CheckSettings, StoredValuesPassTheFormsChecksAndNormalisations) {
    using vorselplimm::check_settings;
    using vorselplimm::SettingsDraft;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        std::function<void(ClickerConfig&)> stored;
        // An empty function marks a record that is refused, for which there is no applied form to
        // compare.
        std::function<void(ClickerConfig&)> applied;                // from the stored record, when it passes
        std::vector<std::pair<std::string, std::string>> messages;  // key, message
    };
    const std::vector<Case> cases = {
        {"the defaults", [](ClickerConfig&) {}, [](ClickerConfig&) {}, {}},
        {"names only the file knows",
         [](ClickerConfig& c) {
             // Names are matched with their case, so "Up" and "Light" are unknown and are replaced
             // by "right" and "dark". The hotkey is treated more mildly: it is trimmed and
             // lowercased, and " Ctrl+F6 " becomes "ctrl+f6".
             c.look_direction = "Up";
             c.theme = "Light";
             c.hotkey = " Ctrl+F6 ";
         },
         [](ClickerConfig& c) {
             c.look_direction = "right";
             c.theme = "dark";
             c.hotkey = "ctrl+f6";
         },
         {}},
        {"not-a-number, infinity and no distance pass",
         [](ClickerConfig& c) {
             // Infinity is greater than zero, and NaN is not refused either. A distance of 0 meets
             // the rule of >= 0, and a negative settle time brings no message.
             c.attack_interval = kInf;
             c.eat_duration = nan;
             c.look_away_pixels = 0;
             c.look_away_settle_time = -1.0;
         },
         [](ClickerConfig&) {},
         {}},
        {"every refusal",
         [](ClickerConfig& c) {
             // Negative zero equals zero and so fails "greater than 0.0". All four refusals are
             // expected together, which shows that checking goes on after the first one.
             c.attack_interval = -0.0;
             c.eat_interval = -kInf;
             c.look_away_pixels = -1;
             c.hotkey = "meta+x";
         },
         nullptr,
         {{"attack_interval", "Attack interval must be greater than 0.0"},
          {"eat_interval", "Eat interval must be greater than 0.0"},
          {"look_away_pixels", "Look move units must be >= 0"},
          {"hotkey", "Modifiers must be ctrl/alt/shift"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClickerConfig stored;
        c.stored(stored);
        // The second member, the field texts, is left empty, so the values are judged as they
        // stand in the record.
        const auto checked = check_settings(SettingsDraft{stored, {}});
        std::vector<std::pair<std::string, std::string>> messages;
        for (const auto& m : checked.messages) messages.emplace_back(m.setting->key, m.message);
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(checked.passed(), c.messages.empty());
        if (!c.applied) continue;
        // The expected record starts from the stored one, so a field that the case does not name
        // must come through unchanged.
        ClickerConfig expected = stored;
        c.applied(expected);
        // NaN is unequal to itself: compared as the file would hold it.
        EXPECT_EQ(to_settings_text(checked.record, "\n"), to_settings_text(expected, "\n"));
    }
}

}  // namespace
