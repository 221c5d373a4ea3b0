#include "CaptionGlyphs.h"

#include <QFontDatabase>

namespace CaptionGlyphs {

QString glyph(const QString &marlettCode, bool marlettInstalled)
{
    if (marlettInstalled)
        return marlettCode;
    if (marlettCode == QLatin1String("0"))
        return QStringLiteral("\u2014");  // em dash
    if (marlettCode == QLatin1String("1"))
        return QStringLiteral("\u25a1");  // white square: one window
    // Not U+2750, a square with a drop shadow: at caption size it draws as the maximise square.
    if (marlettCode == QLatin1String("2"))
        return QStringLiteral("\u29c9");  // two joined squares: two overlapping windows
    if (marlettCode == QLatin1String("r"))
        return QStringLiteral("\u2715");  // multiplication x
    return marlettCode;
}

bool marlettInstalled()
{
    return QFontDatabase().families().contains(QStringLiteral("Marlett"), Qt::CaseInsensitive);
}

} // namespace CaptionGlyphs
