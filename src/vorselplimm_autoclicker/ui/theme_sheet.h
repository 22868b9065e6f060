#pragma once
// The window's one style sheet and the two palettes that make the dark and the light theme of it.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace vorselplimm {

// A theme's colours and images, by the names the sheet's template gives them (`@name@`).
using ThemePalette = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The template with every `@name@` replaced by the palette's value for it; a name the palette does
// not have throws std::logic_error.
std::string theme_sheet(const ThemePalette& palette);

// The two finished sheets, made once.
const std::string& dark_theme_sheet();
const std::string& light_theme_sheet();

}  // namespace vorselplimm
