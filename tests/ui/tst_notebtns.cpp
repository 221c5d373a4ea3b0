// The note-button strip: which code a click leaves pending and how taking it resets it.
#include "NoteBtns.h"

#include <QPushButton>
#include <QtTest>

class TestNoteBtns : public QObject
{
    Q_OBJECT
private slots:
    void buttonsInOrder();
    void takeNote_data();
    void takeNote();
    void looks();
};

void TestNoteBtns::buttonsInOrder()
{
    NoteBtns strip;
    const QList<QPushButton *> buttons = strip.findChildren<QPushButton *>();
    QStringList names, texts;
    for (QPushButton *b : buttons) {
        names << b->objectName();
        texts << b->text();
        QVERIFY(!b->isCheckable());
    }
    QCOMPARE(names, QStringList({"btnVehicle", "btnStreetLight", "btnOther"}));
    QCOMPARE(texts, QStringList({"车辆", "路灯", "其他"}));
}

void TestNoteBtns::takeNote_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QList<int>>("taken");  // results of successive takeNote calls
    QTest::newRow("no click") << QStringList() << QList<int>{0};
    QTest::newRow("last click wins") << QStringList{"btnVehicle", "btnOther"} << QList<int>{3, 0};
    QTest::newRow("two clicks, one code") << QStringList{"btnStreetLight", "btnStreetLight"} << QList<int>{2, 0};
    QTest::newRow("vehicle") << QStringList{"btnVehicle"} << QList<int>{1, 0};
}

void TestNoteBtns::takeNote()
{
    QFETCH(QStringList, clicks);
    QFETCH(QList<int>, taken);
    NoteBtns strip;
    NoteBtnsInterface *face = &strip;  // the tree reaches it only through this
    for (const QString &name : clicks)
        QTest::mouseClick(strip.findChild<QPushButton *>(name), Qt::LeftButton);
    QList<int> got;
    for (int i = 0; i < taken.size(); ++i)
        got << face->takeNote();
    QCOMPARE(got, taken);
}

// On screen: three buttons side by side across the strip, in order, none over another, each
// showing its own caption.
void TestNoteBtns::looks()
{
    NoteBtns strip;
    strip.resize(360, 48);
    strip.show();
    QVERIFY(QTest::qWaitForWindowExposed(&strip));
    strip.grab().save(QDir::temp().filePath(QStringLiteral("orvex_notebtns.png")));

    QList<QImage> captions;
    QRect previous;
    for (const char *name : {"btnVehicle", "btnStreetLight", "btnOther"}) {
        auto *button = strip.findChild<QPushButton *>(name);
        const QRect at = button->geometry();
        QVERIFY2(button->isVisible() && strip.rect().contains(at), name);
        QVERIFY2(at.width() > 80 && at.height() > 16, name);
        if (!previous.isNull()) {
            QVERIFY2(at.left() > previous.right(), name);
            QCOMPARE(at.top(), previous.top());
        }
        previous = at;
        // The caption: dark pixels in the middle of the button, unlike any other button's.
        const QImage image = button->grab().toImage();
        int dark = 0;
        for (int y = image.height() / 4; y < image.height() * 3 / 4; ++y)
            for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        QVERIFY2(dark > 10, name);
        QVERIFY2(!captions.contains(image), name);
        captions << image;
    }
    // Together they span the strip.
    QVERIFY(previous.right() > strip.width() * 3 / 4);
}

QTEST_MAIN(TestNoteBtns)
#include "tst_notebtns.moc"
