#pragma once
// The compiled-in themes: "default" for ordinary screens, "highdpi" for screens more than
// 5000 logical pixels high.

#include <QRect>
#include <QString>

class StyleSheetPreprocessor;

// The folder of the compiled-in sheets, the preprocessor's base folder.
QString styleSheetFolder();
// "highdpi" when bottom - top of the screen's geometry exceeds 4999, else "default".
QString themeForScreen(const QRect &screenGeometry);
// Defines "$Theme" for the screen before any sheet is read, so no sheet can change it,
// and returns the expanded "style.css". The preprocessor's messages stay with it.
QString themedStyleSheet(StyleSheetPreprocessor &preprocessor, const QRect &screenGeometry);
