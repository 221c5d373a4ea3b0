// The application object as main makes it: on a screen whose scale factor is fractional,
// the program's rounding (down) is the one in force.

#include "ApplicationSetup.h"

#include <QWidget>
#include <QtTest>

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void scaleFactorRoundedDown()
    {
        QCOMPARE(QGuiApplication::highDpiScaleFactorRoundingPolicy(), Qt::HighDpiScaleFactorRoundingPolicy::Floor);
        QCOMPARE(qApp->devicePixelRatio(), 1.0);
        QWidget window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.devicePixelRatioF(), 1.0);
    }
};

int main(int argc, char *argv[])
{
    // A 144 dpi screen with Qt's scaling on gives a factor of 1.5: 1 rounded down, 2 by Qt's
    // own default rounding.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "1");
    qputenv("QT_FONT_DPI", "144");
    const std::unique_ptr<QApplication> app = createApplication(argc, argv);
    TestStartUp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startup.moc"
