/*
 * Binds the properties declared by one target's own class to widgets in both directions. setObject
 * must come first: it records the properties and connects each notify signal to onPropertyChanged,
 * which pushes the new value into every widget bound to that property through the setter slot that
 * recordSetter stored. RegisterView checks the format and hands the widget to the typed Register
 * method for the property's type; that method fills the widget and connects its edit signal to a
 * write back, where writeParsed and restoreWidget refuse text that is not a number. forgetWidget
 * and clear drop bindings again.
 */
#include "HViewProxyObject.h"

#include "PrintfFormat.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMetaEnum>
#include <QPushButton>

namespace {

// Value kinds: the QMetaType id of the argument a widget's setter takes.
constexpr int kBool = QMetaType::Bool;
constexpr int kInt = QMetaType::Int;
constexpr int kDouble = QMetaType::Double;
constexpr int kString = QMetaType::QString;

// Typed numbers are read the same way on every computer: no group separators, a dot as
// decimal point, whatever the system's language.
QLocale numberLocale()
{
    // With RejectGroupSeparator a text such as "1,000" is refused instead of being read as 1000.
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

// The text a number property shows, by the first-display rule of its binding.
QString numberText(const QVariant &value, const QString &format)
{
    // A format, when given, always wins; otherwise a double keeps six significant digits, so
    // 3.14159265 shows "3.14159" and 1234567.0 shows "1.23457e+06", and an int shows as toString
    // gives it, e.g. "42".
    if (!format.isEmpty())
        return formatValue(format, value);
    if (value.type() == QVariant::Double)
        return QString::number(value.toDouble(), 'g', 6);
    return value.toString();
}

bool formatFits(const QString &format, PrintfArgument expected)
{
    // An empty format fits any value and leaves the text to the default rule of numberText.
    return format.isEmpty() || printfArgument(format) == expected;
}

} // namespace

HViewProxyObject::HViewProxyObject(QObject *parent) : QObject(parent) {}

HViewProxyObject::~HViewProxyObject() = default;

void HViewProxyObject::setObject(QObject *target)
{
    // Setting the same target again keeps its bindings; any other target, null included, first
    // drops every binding of the old one.
    if (target == m_target)
        return;
    clear();
    m_target = target;
    if (!target)
        return;
    m_metaObject = target->metaObject();
    // The slot is looked up on this proxy's own meta-object, not the target's, so it can be
    // connected by QMetaMethod to notify signals of any signature.
    const QMetaMethod changed = metaObject()->method(metaObject()->indexOfSlot("onPropertyChanged()"));
    // Starting at propertyOffset takes only the properties the target's most derived class
    // declares; inherited ones, objectName among them, cannot be bound.
    for (int i = m_metaObject->propertyOffset(); i < m_metaObject->propertyCount(); ++i) {
        const QMetaProperty property = m_metaObject->property(i);
        m_properties.insert(QString::fromLatin1(property.name()), property);
        if (property.hasNotifySignal()) {
            const QMetaMethod notify = property.notifySignal();
            // Notifies are keyed by signal name alone, which is how onPropertyChanged finds the
            // property back from the sender's signal.
            m_notifies.insert(QString::fromLatin1(notify.name()), QString::fromLatin1(property.name()));
            connect(target, notify, this, changed);
        }
    }
}

void HViewProxyObject::clear()
{
    // Disconnecting the target and each widget from this also ends the lambdas connected with this
    // as their context.
    if (m_target)
        disconnect(m_target, nullptr, this, nullptr);
    for (const QPointer<QWidget> &widget : qAsConst(m_bindings)) {
        if (widget)
            disconnect(widget, nullptr, this, nullptr);
    }
    m_properties.clear();
    m_bindings.clear();
    m_notifies.clear();
    m_setters.clear();
    m_valueKinds.clear();
    m_formats.clear();
    m_target = nullptr;
    m_metaObject = nullptr;
}

bool HViewProxyObject::RegisterView(QString propertyName, QWidget *widget, QString format)
{
    if (propertyName.isEmpty() || !widget)
        return false;
    const QMetaProperty property = m_properties.value(propertyName);

    // An unknown property gives an invalid QMetaProperty and type -1, so it reaches no branch
    // below and is refused as not supported; enums get -1 too, so their format is never checked.
    const int type = property.isValid() && !property.isEnumType() ? static_cast<int>(property.type()) : -1;
    // Only int and double properties have their format checked; string bindings keep whatever
    // format is passed, which pushValue later hands to formatValue.
    const PrintfArgument expected = type == QVariant::Int      ? PrintfArgument::Int
                                    : type == QVariant::Double ? PrintfArgument::Double
                                                               : PrintfArgument::Invalid;
    // A conversion that does not fit the value would make printf read the wrong argument.
    if (expected != PrintfArgument::Invalid && !formatFits(format, expected)) {
        qDebug() << "HViewProxyObject" << "RegisterView" << propertyName << "bad format" << format << widget;
        return false;
    }

    bool accepted = false;
    if (property.isValid() && property.isEnumType())
        accepted = RegisterEnumView(property, widget);
    else if (type == QVariant::Int)
        accepted = RegisterIntView(property, widget, format);
    else if (type == QVariant::Bool)
        accepted = RegisterBoolView(property, widget);
    else if (type == QVariant::Double)
        accepted = RegisterDoubleView(property, widget, format);
    else if (type == QVariant::String)
        accepted = RegisterStringView(property, widget);
    if (!accepted) {
        qDebug() << "HViewProxyObject" << "RegisterView" << propertyName << "not Support" << widget;
        return false;
    }

    // A property may be bound to several widgets; the format is stored per widget for pushValue
    // and restoreWidget.
    m_bindings.insert(propertyName, QPointer<QWidget>(widget));
    m_formats.insert(widget, format);
    // A destroyed widget ends its bindings; connected once per widget.
    connect(widget, &QObject::destroyed, this, &HViewProxyObject::forgetWidget, Qt::UniqueConnection);
    return true;
}

bool HViewProxyObject::recordSetter(QWidget *widget, const char *signature, int valueKind)
{
    const QMetaObject *meta = widget->metaObject();
    // The setter slot is found by normalized signature on the widget's own meta-object; a widget
    // class without that slot makes the binding fail before anything is shown.
    const int index = meta->indexOfSlot(QMetaObject::normalizedSignature(signature).constData());
    if (index < 0)
        return false;
    // Setter and value kind are keyed by widget, so a widget bound to a second property replaces
    // what the first binding recorded.
    m_setters.insert(widget, meta->method(index));
    m_valueKinds.insert(widget, valueKind);
    return true;
}

bool HViewProxyObject::RegisterEnumView(const QMetaProperty &property, QWidget *widget)
{
    auto *combo = qobject_cast<QComboBox *>(widget);
    if (!combo || !m_target || !recordSetter(widget, "setCurrentIndex(int)", kInt))
        return false;
    const QMetaEnum enumerator = property.enumerator();
    // The items are the enumerator's keys in declaration order, so item i stands for key i, and
    // the chosen index is what gets written back as the property's value.
    for (int i = 0; i < enumerator.keyCount(); ++i)
        combo->addItem(QString::fromLatin1(enumerator.key(i)));
    combo->setCurrentIndex(property.read(m_target).toInt());

    const QString name = QString::fromLatin1(property.name());
    connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, name](int index) {
        // A cleared combo box reports -1, which is no value of the enumeration.
        if (index >= 0 && m_target && !m_target->setProperty(name.toLatin1().constData(), index))
            qWarning() << "HViewProxyObject" << "currentIndexChanged" << name << index << "not written";
    });
    return true;
}

bool HViewProxyObject::RegisterIntView(const QMetaProperty &property, QWidget *widget, const QString &format)
{
    auto *label = qobject_cast<QLabel *>(widget);
    auto *edit = qobject_cast<QLineEdit *>(widget);
    // A label only shows the value; a line edit also writes it back when editing finishes.
    if ((!label && !edit) || !m_target || !recordSetter(widget, "setText(const QString &)", kString))
        return false;
    const QString text = numberText(property.read(m_target), format);
    if (label) {
        label->setText(text);
        return true;
    }
    edit->setText(text);
    const QString name = QString::fromLatin1(property.name());
    connect(edit, &QLineEdit::editingFinished, this,
            [this, name, edit] { writeParsed(name, edit, edit->text(), QMetaType::Int); });
    return true;
}

bool HViewProxyObject::RegisterBoolView(const QMetaProperty &property, QWidget *widget)
{
    auto *button = qobject_cast<QAbstractButton *>(widget);
    // Only check boxes and push buttons are accepted; the QAbstractButton cast then serves both.
    if (!qobject_cast<QCheckBox *>(widget) && !qobject_cast<QPushButton *>(widget))
        return false;
    if (!m_target || !recordSetter(widget, "setChecked(bool)", kBool))
        return false;
    button->setChecked(property.read(m_target).toBool());
    const QString name = QString::fromLatin1(property.name());
    // Each toggle writes at once; a refused write is only logged, and the button keeps its new
    // state.
    connect(button, &QAbstractButton::toggled, this, [this, name](bool checked) {
        if (m_target && !m_target->setProperty(name.toLatin1().constData(), checked))
            qWarning() << "HViewProxyObject" << "toggled" << name << checked << "not written";
    });
    return true;
}

bool HViewProxyObject::RegisterDoubleView(const QMetaProperty &property, QWidget *widget, const QString &format)
{
    if (!m_target)
        return false;
    const QVariant value = property.read(m_target);
    const QString name = QString::fromLatin1(property.name());
    // A combo box shows the value as its current text and writes back the text of a newly chosen
    // item, parsed as a double.
    if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        if (!recordSetter(widget, "setCurrentText(const QString &)", kString))
            return false;
        combo->setCurrentText(numberText(value, format));
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, name, combo](int index) {
            if (index >= 0)
                writeParsed(name, combo, combo->itemText(index), QMetaType::Double);
        });
        return true;
    }
    auto *label = qobject_cast<QLabel *>(widget);
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if ((!label && !edit) || !recordSetter(widget, "setText(const QString &)", kString))
        return false;
    const QString text = numberText(value, format);
    if (label) {
        label->setText(text);
        return true;
    }
    edit->setText(text);
    connect(edit, &QLineEdit::editingFinished, this,
            [this, name, edit] { writeParsed(name, edit, edit->text(), QMetaType::Double); });
    return true;
}

bool HViewProxyObject::RegisterStringView(const QMetaProperty &property, QWidget *widget)
{
    auto *label = qobject_cast<QLabel *>(widget);
    auto *edit = qobject_cast<QLineEdit *>(widget);
    if ((!label && !edit) || !m_target || !recordSetter(widget, "setText(const QString &)", kString))
        return false;
    // Strings are shown as they are; the format is not used.
    const QString text = property.read(m_target).toString();
    if (label) {
        label->setText(text);
        return true;
    }
    edit->setText(text);
    const QString name = QString::fromLatin1(property.name());
    connect(edit, &QLineEdit::editingFinished, this, [this, name, edit] {
        // A refused string write puts the property's current value back into the edit.
        if (m_target && !m_target->setProperty(name.toLatin1().constData(), edit->text())) {
            qWarning() << "HViewProxyObject" << "editingFinished" << name << edit->text() << "not written";
            restoreWidget(name, edit);
        }
    });
    return true;
}

void HViewProxyObject::writeParsed(const QString &propertyName, QWidget *widget, const QString &text, int type)
{
    if (!m_target)
        return;
    bool ok = false;
    QVariant value;
    // Text is trimmed first, so " 12.5 " is written as 12.5, while "12,5" or "abc" leave ok false.
    if (type == QMetaType::Int)
        value = numberLocale().toInt(text.trimmed(), &ok);
    else
        value = numberLocale().toDouble(text.trimmed(), &ok);
    // A typo must not become a frequency of 0: the property keeps its value and the
    // widget shows it again.
    if (!ok) {
        qWarning() << "HViewProxyObject" << "writeParsed" << propertyName << text << "is not a number, refused";
        restoreWidget(propertyName, widget);
        return;
    }
    // When setProperty refuses the parsed value, the widget is made to show the value the property
    // kept.
    if (!m_target->setProperty(propertyName.toLatin1().constData(), value)) {
        qWarning() << "HViewProxyObject" << "writeParsed" << propertyName << text << "not written";
        restoreWidget(propertyName, widget);
    }
}

void HViewProxyObject::restoreWidget(const QString &propertyName, QWidget *widget)
{
    // Both callers check m_target before coming here.
    const QVariant value = m_target->property(propertyName.toLatin1().constData());
    const QString format = m_formats.value(widget);
    // Strings come back raw; numbers go through numberText with the widget's own format, as at
    // first display.
    const QString text = value.type() == QVariant::String ? value.toString() : numberText(value, format);
    // Labels are not restored, as they are never edited.
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->setText(text);
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // The blocker keeps setCurrentText from emitting currentIndexChanged, which would parse
        // and write the restored text again.
        const QSignalBlocker blocker(combo);
        combo->setCurrentText(text);
    }
}

void HViewProxyObject::onPropertyChanged()
{
    const int signalIndex = senderSignalIndex();
    // Only signals of the current target count; a direct call has no sender signal index and is
    // ignored.
    if (signalIndex < 0 || !m_target || sender() != m_target)
        return;
    const QMetaMethod signal = m_target->metaObject()->method(signalIndex);
    // A signal with no property recorded for its name gives an empty name and is ignored.
    const QString propertyName = m_notifies.value(QString::fromLatin1(signal.name()));
    if (propertyName.isEmpty())
        return;
    const QVariant value = m_target->property(propertyName.toLatin1().constData());
    const QList<QPointer<QWidget>> widgets = m_bindings.values(propertyName);
    for (const QPointer<QWidget> &widget : widgets) {
        // A null value is not pushed, nor is any value pushed to a widget already destroyed.
        if (widget && !value.isNull())
            pushValue(widget, value);
    }
}

void HViewProxyObject::pushValue(QWidget *widget, const QVariant &value)
{
    // A widget with no recorded setter gets nothing.
    const QMetaMethod setter = m_setters.value(widget);
    const int kind = m_valueKinds.value(widget, QMetaType::UnknownType);
    if (!setter.isValid())
        return;
    // The recorded kind chooses the argument type the setter slot is invoked with; text setters
    // get the value through formatValue with the widget's format.
    switch (kind) {
    case kBool:
        setter.invoke(widget, Qt::AutoConnection, Q_ARG(bool, value.toBool()));
        break;
    case kInt:
        setter.invoke(widget, Qt::AutoConnection, Q_ARG(int, value.toInt()));
        break;
    case kDouble:
        setter.invoke(widget, Qt::AutoConnection, Q_ARG(double, value.toDouble()));
        break;
    case kString:
        setter.invoke(widget, Qt::AutoConnection, Q_ARG(QString, formatValue(m_formats.value(widget), value)));
        break;
    default:
        break;
    }
}

void HViewProxyObject::forgetWidget(QObject *widget)
{
    // The QPointer of a widget being destroyed already reads null.
    for (auto it = m_bindings.begin(); it != m_bindings.end();) {
        // Besides the bindings of this widget, every binding whose widget is already gone is
        // removed too.
        if (it.value().isNull() || it.value().data() == widget)
            it = m_bindings.erase(it);
        else
            ++it;
    }
    m_setters.remove(widget);
    m_valueKinds.remove(widget);
    m_formats.remove(widget);
}
