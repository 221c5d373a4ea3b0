// Binding object properties to widgets by name, both ways.

#include "HViewProxyManager.h"
#include "HViewProxyObject.h"
#include "PrintfFormat.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QtTest>

class Model : public QObject
{
    Q_OBJECT
public:
    enum Mode { A, B, C };
    Q_ENUM(Mode)

    Q_PROPERTY(Mode mode MEMBER m_mode NOTIFY modeChanged)
    Q_PROPERTY(int count MEMBER m_count NOTIFY countChanged)
    Q_PROPERTY(double freq MEMBER m_freq NOTIFY freqChanged)
    Q_PROPERTY(bool use MEMBER m_use NOTIFY useChanged)
    Q_PROPERTY(QString text MEMBER m_text NOTIFY textChanged)
    Q_PROPERTY(QPoint point MEMBER m_point)
    Q_PROPERTY(int fixed READ fixed CONSTANT)

    int fixed() const { return 5; }

    Mode m_mode = C;
    int m_count = 7;
    double m_freq = 2.345;
    bool m_use = true;
    QString m_text = QStringLiteral("线号");
    QPoint m_point;

signals:
    void modeChanged();
    void countChanged();
    void freqChanged();
    void useChanged();
    void textChanged();
};

namespace {

// Types text into a line edit and leaves it, as an operator would.
void typeAndLeave(QLineEdit &edit, const QString &text)
{
    edit.setText(text);
    emit edit.editingFinished();
}

} // namespace

class tst_Binding : public QObject
{
    Q_OBJECT

private slots:
    // The combo box is filled with the enum's keys in declaration order, and its index follows the
    // property in both directions; C as the default makes the starting index 2.
    void enumerationInComboBox()
    {
        Model model;
        HViewProxyManager manager;
        QVERIFY(manager.RegisterObject(&model, "model"));
        QComboBox combo;
        QVERIFY(manager.RegisterView("model", "mode", &combo));
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.itemText(0), QStringLiteral("A"));
        QCOMPARE(combo.itemText(2), QStringLiteral("C"));
        QCOMPARE(combo.currentIndex(), 2);

        combo.setCurrentIndex(1);
        QCOMPARE(model.m_mode, Model::B);

        model.m_mode = Model::A;
        emit model.modeChanged();
        QCOMPARE(combo.currentIndex(), 0);

        // A cleared combo box (-1) leaves the property alone.
        combo.clear();
        QCOMPARE(model.m_mode, Model::A);
    }

    // Each row names a binding the manager must refuse and text its debug log must contain: "not
    // Support" for a property or widget pairing it won't bind, "Fail" for a missing object,
    // property name or widget, and "bad format" when the printf conversion does not suit the
    // property's type.
    void refusedBindings_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("logged");

        QTest::newRow("int to combo box") << "model" << "count" << "combo" << "" << "not Support";
        QTest::newRow("int to spin box") << "model" << "count" << "spin" << "" << "not Support";
        QTest::newRow("bool to label") << "model" << "use" << "label" << "" << "not Support";
        QTest::newRow("unsupported type") << "model" << "point" << "label" << "" << "not Support";
        QTest::newRow("missing property") << "model" << "nothing" << "label" << "" << "not Support";
        // objectName is a QString like text, which binds to a label in boolAndString, yet this row
        // expects a refusal.
        QTest::newRow("inherited objectName") << "model" << "objectName" << "label" << "" << "not Support";
        QTest::newRow("unregistered object") << "other" << "count" << "label" << "" << "Fail";
        QTest::newRow("empty property name") << "model" << "" << "label" << "" << "Fail";
        QTest::newRow("no widget") << "model" << "count" << "" << "" << "Fail";
        QTest::newRow("double format on int") << "model" << "count" << "label" << "%.1f" << "bad format";
        QTest::newRow("int format on double") << "model" << "freq" << "label" << "%d" << "bad format";
        QTest::newRow("string conversion") << "model" << "freq" << "label" << "%s" << "bad format";
        QTest::newRow("two conversions") << "model" << "freq" << "label" << "%g %g" << "bad format";
        // %ld is refused even on an int, so a length modifier alone makes a format bad.
        QTest::newRow("length modifier") << "model" << "count" << "label" << "%ld" << "bad format";
        // OneDecimalFormat is accepted for doubles in numberFormats but must be refused on the int
        // count.
        QTest::newRow("one decimal on int") << "model" << "count" << "label" << OneDecimalFormat << "bad format";
    }

    void refusedBindings()
    {
        QFETCH(QString, object);
        QFETCH(QString, property);
        QFETCH(QString, widget);
        QFETCH(QString, format);
        QFETCH(QString, logged);

        Model model;
        HViewProxyManager manager;
        QVERIFY(manager.RegisterObject(&model, "model"));
        QComboBox combo;
        QSpinBox spin;
        QLabel label("before");
        // Any widget name other than these three, including the empty one of the "no widget" row,
        // gives a null target.
        QWidget *target = widget == "combo" ? static_cast<QWidget *>(&combo)
                          : widget == "spin"  ? static_cast<QWidget *>(&spin)
                          : widget == "label" ? static_cast<QWidget *>(&label)
                                              : nullptr;
        // The logged text is escaped and used as a regular expression, so it matches anywhere
        // inside the manager's debug line; if no such line is logged, QtTest fails the test.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QRegularExpression::escape(logged)));
        QVERIFY(!manager.RegisterView(object, property, target, format));
        // A refused binding must not touch the widgets: the label keeps "before" and the combo box
        // gets no enum items.
        QCOMPARE(label.text(), QStringLiteral("before"));
        QCOMPARE(combo.count(), 0);
    }

    // Pins down the whole Fail line: class, method, the quoted object and property names, then
    // "Fail".
    void failMessageForm()
    {
        HViewProxyManager manager;
        QLabel label;
        QTest::ignoreMessage(QtDebugMsg, "HViewProxyManager RegisterView \"nobody\" \"count\" Fail");
        QVERIFY(!manager.RegisterView("nobody", "count", &label));
    }

    // Each row gives the text shown right after binding and again after a notify; for example freq
    // 2.345 with "%.1f" shows "2.3" both times, and with no format "2.345".
    void numberFormats_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("afterNotify");

        QTest::newRow("double %.1f") << "freq" << QVariant(2.345) << "%.1f" << "2.3" << "2.3";
        QTest::newRow("double 12 %.1f") << "freq" << QVariant(12.0) << "%.1f" << "12.0" << "12.0";
        QTest::newRow("double no format") << "freq" << QVariant(2.345) << "" << "2.345" << "2.345";
        QTest::newRow("int no format") << "count" << QVariant(7) << "" << "7" << "7";
        QTest::newRow("int %03d") << "count" << QVariant(7) << "%03d" << "007" << "007";
        QTest::newRow("double %.0f") << "freq" << QVariant(5.0) << "%.0f" << "5" << "5";
        QTest::newRow("double %.6g") << "freq" << QVariant(1.5) << "%.6g" << "1.5" << "1.5";
        QTest::newRow("one decimal, whole") << "freq" << QVariant(12.0) << OneDecimalFormat << "12" << "12";
        QTest::newRow("one decimal, two kept") << "freq" << QVariant(2.345) << OneDecimalFormat << "2.345" << "2.345";
    }

    void numberFormats()
    {
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, format);
        QFETCH(QString, first);
        QFETCH(QString, afterNotify);

        Model model;
        // The row's value replaces the model's default before binding, so the first display shows
        // it (count 7 with "%03d" gives "007").
        model.setProperty(property.toLatin1(), value);
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLabel label;
        QLineEdit edit;
        QVERIFY(manager.RegisterView("model", property, &label, format));
        QVERIFY(manager.RegisterView("model", property, &edit, format));
        QCOMPARE(label.text(), first);
        QCOMPARE(edit.text(), first);
        // Both widgets are cleared first, so the text checked next can only have come from the
        // notify; the signal is picked by name to match the property.
        label.clear();
        edit.clear();
        QMetaObject::invokeMethod(&model, property == "count" ? "countChanged" : "freqChanged");
        QCOMPARE(label.text(), afterNotify);
        QCOMPARE(edit.text(), afterNotify);
    }

    // Typing "12.5" into an edit bound with "%.1f" must write the property once and still show
    // "12.5" after a notify.
    void lineEditWritesOnce()
    {
        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLineEdit edit;
        QVERIFY(manager.RegisterView("model", "freq", &edit, "%.1f"));
        QSignalSpy spy(&model, &Model::freqChanged);
        typeAndLeave(edit, "12.5");
        QCOMPARE(model.m_freq, 12.5);
        // One freqChanged means the write notified once and the edit's own refresh did not write
        // the value back a second time.
        QCOMPARE(spy.count(), 1);
        edit.clear();
        emit model.freqChanged();
        QCOMPARE(edit.text(), QStringLiteral("12.5"));
    }

    void writeBackOnlyWhatParses_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");

        // A refused text gives way to the stored value; an accepted one comes back through
        // the notify signal in the property's own form.
        QTest::newRow("int typo") << "count" << "12a" << QVariant(7) << "7";
        QTest::newRow("int empty") << "count" << "" << QVariant(7) << "7";
        // "1,000" is refused, so a group separator is not accepted in an int.
        QTest::newRow("int group separator") << "count" << "1,000" << QVariant(7) << "7";
        QTest::newRow("int decimal") << "count" << "3.5" << QVariant(7) << "7";
        // Blanks around the number are accepted: " 42 " stores 42.
        QTest::newRow("int accepted") << "count" << " 42 " << QVariant(42) << "42";
        QTest::newRow("double typo") << "freq" << "2,5" << QVariant(2.345) << "2.345";
        QTest::newRow("double letters") << "freq" << "abc" << QVariant(2.345) << "2.345";
        // "1e3" is stored as 1000.0 and shown back as "1000", the property's own form rather than
        // the typed text.
        QTest::newRow("double accepted") << "freq" << "1e3" << QVariant(1000.0) << "1000";
    }

    void writeBackOnlyWhatParses()
    {
        QFETCH(QString, property);
        QFETCH(QString, typed);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);

        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLineEdit edit;
        QVERIFY(manager.RegisterView("model", property, &edit));
        // A row whose stored value equals the model's default is a refused text, so only then is
        // the "writeParsed ... refused" warning expected; an accepted row changes the value and
        // logs nothing.
        if (model.property(property.toLatin1()) == stored)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("writeParsed .* refused"));
        typeAndLeave(edit, typed);
        QCOMPARE(model.property(property.toLatin1()), stored);
        QCOMPARE(edit.text(), shown);
    }

    // A combo box of number texts bound to a double with "%g": the value selects the item whose
    // text matches, and choosing an item parses its text back into the property.
    void comboBoxOfDoubles()
    {
        Model model;
        model.m_freq = 25;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QComboBox combo;
        combo.addItems({"12.5", "25", "37.5", "n/a"});
        QVERIFY(manager.RegisterView("model", "freq", &combo, "%g"));
        QCOMPARE(combo.currentText(), QStringLiteral("25"));
        combo.setCurrentIndex(2);
        QCOMPARE(model.m_freq, 37.5);
        // "n/a" does not parse: freq stays 37.5 and the combo box returns to the "37.5" item.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("refused"));
        combo.setCurrentIndex(3);
        QCOMPARE(model.m_freq, 37.5);
        QCOMPARE(combo.currentText(), QStringLiteral("37.5"));
        model.m_freq = 12.5;
        emit model.freqChanged();
        QCOMPARE(combo.currentText(), QStringLiteral("12.5"));
    }

    // A bool binds to a check box and to a checkable button; a string binds to a line edit and a
    // label, and the "%d" given for the edit still lets the text show unchanged.
    void boolAndString()
    {
        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QCheckBox check;
        QPushButton button;
        button.setCheckable(true);
        QLineEdit edit;
        QLabel label;
        QVERIFY(manager.RegisterView("model", "use", &check));
        QVERIFY(manager.RegisterView("model", "use", &button));
        QVERIFY(manager.RegisterView("model", "text", &edit, "%d"));
        QVERIFY(manager.RegisterView("model", "text", &label));
        QVERIFY(check.isChecked() && button.isChecked());
        QCOMPARE(edit.text(), QStringLiteral("线号"));

        check.setChecked(false);
        QCOMPARE(model.m_use, false);
        QVERIFY(!button.isChecked()); // the notify refreshed the other widget

        // A text containing "%2" is stored and shown verbatim, with no placeholder filled in on
        // writing or on display.
        typeAndLeave(edit, "点号 %2");
        QCOMPARE(model.m_text, QStringLiteral("点号 %2"));
        QCOMPARE(label.text(), QStringLiteral("点号 %2"));

        // A label only shows.
        QVERIFY(manager.RegisterView("model", "count", &label));
        // A label bound to count shows its current value, 7, as soon as it is bound.
        QCOMPARE(label.text(), QStringLiteral("7"));
    }

    // fixed has only a READ accessor: typing 9 logs a "not written" warning, and the edit is set
    // back to the property's 5.
    void readOnlyPropertyRestoresWidget()
    {
        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLineEdit edit;
        QVERIFY(manager.RegisterView("model", "fixed", &edit));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("fixed.*not written"));
        typeAndLeave(edit, "9");
        QCOMPARE(edit.text(), QStringLiteral("5"));
    }

    // Two labels are bound to count; deleting one before the notify must leave only the other
    // updated, here to 9.
    void destroyedWidgetEndsItsBindings()
    {
        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLabel kept;
        auto *gone = new QLabel;
        QVERIFY(manager.RegisterView("model", "count", gone));
        QVERIFY(manager.RegisterView("model", "count", &kept));
        delete gone;
        model.m_count = 9;
        emit model.countChanged(); // must not touch the deleted label
        QCOMPARE(kept.text(), QStringLiteral("9"));
    }

    // Registered without a name, the object is found under its objectName; deleting it removes
    // that entry, so a later RegisterView on it fails.
    void destroyedObjectForgotten()
    {
        HViewProxyManager manager;
        auto *model = new Model;
        model->setObjectName("named");
        QVERIFY(manager.RegisterObject(model));
        QVERIFY(manager.proxyObject("named"));
        QLabel label;
        QVERIFY(manager.RegisterView("named", "count", &label));
        delete model;
        QVERIFY(!manager.proxyObject("named"));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression("Fail"));
        QVERIFY(!manager.RegisterView("named", "count", &label));
    }

    void registration()
    {
        HViewProxyManager manager;
        Model first;
        Model second;
        QVERIFY(!manager.RegisterObject(nullptr, "x"));
        // A model with an empty objectName and no name given has nothing to register under.
        QVERIFY(!manager.RegisterObject(&first)); // no name at all
        QVERIFY(manager.RegisterObject(&first, "m"));
        QLabel label;
        QVERIFY(manager.RegisterView("m", "count", &label));
        HViewProxyObject *old = manager.proxyObject("m");
        // The QPointer goes null when the old binding object is deleted, which shows that the
        // second registration destroyed it.
        QPointer<HViewProxyObject> watch(old);

        // A second registration of the name replaces the binding object and its bindings.
        QVERIFY(manager.RegisterObject(&second, "m"));
        QVERIFY(watch.isNull());
        // A change on the first model no longer reaches the label bound through the old
        // registration, so it keeps 7.
        first.m_count = 11;
        emit first.countChanged();
        QCOMPARE(label.text(), QStringLiteral("7"));
        QCOMPARE(manager.proxyObject("m")->object(), &second);
    }

    // countChanged is emitted on another thread; QTRY_COMPARE runs the event loop until the label
    // shows 21 or the wait times out.
    void crossThreadNotify()
    {
        Model model;
        HViewProxyManager manager;
        manager.RegisterObject(&model, "model");
        QLabel label;
        QVERIFY(manager.RegisterView("model", "count", &label));
        model.m_count = 21;
        QThread *thread = QThread::create([&model] { emit model.countChanged(); });
        thread->start();
        thread->wait();
        delete thread;
        QTRY_COMPARE(label.text(), QStringLiteral("21"));
    }
};

// The widgets these tests create need an application object, which QTEST_MAIN makes before running
// the slots.
QTEST_MAIN(tst_Binding)
#include "tst_binding.moc"
