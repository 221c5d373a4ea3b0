#pragma once
// The title bar's window buttons carry Marlett codes ("0" minimise, "1" maximise, "2"
// restore, "r" close), the glyph font Windows ships. Where that font is missing the codes
// would show as plain digits, so the same symbols are drawn from ordinary Unicode instead.

#include <QString>

namespace CaptionGlyphs {
// The text to show for a Marlett code: the code itself when `marlettInstalled`, else its
// Unicode look-alike; any other text unchanged.
QString glyph(const QString &marlettCode, bool marlettInstalled);
// Whether the font database knows the family "Marlett".
bool marlettInstalled();
} // namespace CaptionGlyphs
