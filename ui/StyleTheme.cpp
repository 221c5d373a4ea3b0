/*
 * Names the theme from the screen height and expands "style.css" with it, after registering the
 * compiled-in resources.
 */
#include "StyleTheme.h"

#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"

QString styleSheetFolder()
{
    return QStringLiteral(":/etc");
}

QString themeForScreen(const QRect &screenGeometry)
{
    // bottom - top is the height less one, so a screen 5000 pixels high stays "default" and one
    // 5001 pixels high gives "highdpi".
    return screenGeometry.bottom() - screenGeometry.top() > 4999 ? QStringLiteral("highdpi")
                                                                 : QStringLiteral("default");
}

QString themedStyleSheet(StyleSheetPreprocessor &preprocessor, const QRect &screenGeometry)
{
    initOrvexResources();
    preprocessor.define(QStringLiteral("$Theme"), themeForScreen(screenGeometry));
    return preprocessor.process(QStringLiteral("style.css"));
}
