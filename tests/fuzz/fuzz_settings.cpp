// The settings reader on arbitrary bytes: parsing and coercion never crash, and whatever record
// comes out is written by the writer in a form that reads back to the same record.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vorselplimm_autoclicker/config.h"
#include "vorselplimm_autoclicker/json.h"
#include "vorselplimm_autoclicker/text.h"

namespace {

using vorselplimm::ClickerConfig;

bool same_number(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool same_value(double a, double b) { return same_number(a, b); }
template <typename T>
bool same_value(const T& a, const T& b) {
    return a == b;
}

// Member by member, by the table, so that a new setting is compared as soon as it has its row.
bool same(const ClickerConfig& a, const ClickerConfig& b) {
    for (const vorselplimm::Setting& setting : vorselplimm::SETTINGS) {
        const bool equal = vorselplimm::with_setting(
            setting, a, [](const auto& x, const auto& y) { return same_value(x, y); }, b);
        if (!equal) return false;
    }
    return true;
}

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace json = vorselplimm::json;
    using vorselplimm::ConfigManager;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto doc = vorselplimm::parse_settings_file(text);
    if (!doc) return 0;
    check(vorselplimm::text::is_valid_utf8(text));
    if (doc->kind != json::Value::Kind::Object) return 0;

    // Every coercion on every member, whatever its kind.
    for (const auto& [key, value] : doc->object) {
        (void)ConfigManager::_coerce_float(&value, 0.0);
        const std::string s = ConfigManager::_coerce_str(&value, "x");
        check(!s.empty() && vorselplimm::text::is_valid_utf8(s));
        (void)ConfigManager::_coerce_bool(&value, false);
    }

    const ClickerConfig cfg = vorselplimm::config_from_document(*doc);
    const std::string written = vorselplimm::to_settings_text(cfg, "\n");
    for (const char c : written) check(static_cast<unsigned char>(c) < 0x80);
    const auto reread = json::parse(written);
    check(reread && reread->kind == json::Value::Kind::Object);
    check(same(vorselplimm::config_from_document(*reread), cfg));
    return 0;
}
