/*
 * Builds the program's QApplication with its scale rounding policy set first and its window icon,
 * handing ownership to the caller.
 */
#include "ApplicationSetup.h"

#include <QIcon>

std::unique_ptr<QApplication> createApplication(int &argc, char **argv)
{
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral("ORVEX.ico")));
    return app;
}
