// Pictures of the Screen model for manuals and tests: an SVG image, an HTML
// <pre>, plain text, or escape sequences for `cat`. Every one shows the 80x25
// cells with their code page 437 glyphs as Unicode; the first two use the
// exact VGA colours. Pure functions: no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/screen.hpp"

namespace ms {

enum class SnapshotFormat { svg, html, txt, ansi };

// svg: a standalone image. Each row is one <text> element whose characters
// (blanks included) are placed one per cell, 80 to a row; backgrounds are
// rectangles beneath; blinking cells and a shown cursor mark are animated.
// The border colour frames the grid.
std::string snapshot_svg(const Screen& screen);
// html: a small document holding one <pre> of 25 lines, runs of cells with
// the same colours in one <span>; blinking by a CSS animation.
std::string snapshot_html(const Screen& screen);
// txt: 25 lines of glyphs as UTF-8, blanks at the end of a line left out.
std::string snapshot_txt(const Screen& screen);
// ansi: 25 lines with SGR colour sequences (16 colours, blink as SGR 5),
// each line ended by a reset and a line feed; no cursor movement.
std::string snapshot_ansi(const Screen& screen);

// The formats by name, one row each; the first is the default.
struct SnapshotFormatInfo {
  SnapshotFormat format;
  std::string_view name;
  std::string (*write)(const Screen&);
};
inline constexpr SnapshotFormatInfo kSnapshotFormats[] = {
    {SnapshotFormat::svg, "svg", snapshot_svg},
    {SnapshotFormat::html, "html", snapshot_html},
    {SnapshotFormat::txt, "txt", snapshot_txt},
    {SnapshotFormat::ansi, "ansi", snapshot_ansi},
};

// The format of a name in the table, compared exactly; nullopt for any other.
std::optional<SnapshotFormat> parse_snapshot_format(std::string_view name);

std::string snapshot(const Screen& screen, SnapshotFormat format);

}  // namespace ms
