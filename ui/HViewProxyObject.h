#pragma once
// The bindings of one object: each of its own Qt properties can be shown in widgets found
// by the caller, and edits of those widgets write the property back.

#include <QHash>
#include <QMap>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QMultiMap>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

class HViewProxyObject : public QObject
{
    Q_OBJECT
public:
    explicit HViewProxyObject(QObject *parent = nullptr);
    ~HViewProxyObject() override;

    void setObject(QObject *target);
    QObject *object() const { return m_target; }

    // False (and one debug line) when the property cannot be shown in this widget.
    bool RegisterView(QString propertyName, QWidget *widget, QString format);

    void clear();

    bool RegisterEnumView(const QMetaProperty &property, QWidget *widget);
    bool RegisterIntView(const QMetaProperty &property, QWidget *widget, const QString &format);
    bool RegisterBoolView(const QMetaProperty &property, QWidget *widget);
    bool RegisterDoubleView(const QMetaProperty &property, QWidget *widget, const QString &format);
    bool RegisterStringView(const QMetaProperty &property, QWidget *widget);

public slots:
    void onPropertyChanged();

private:
    bool recordSetter(QWidget *widget, const char *signature, int valueKind);
    void pushValue(QWidget *widget, const QVariant &value);
    void writeParsed(const QString &propertyName, QWidget *widget, const QString &text, int type);
    void restoreWidget(const QString &propertyName, QWidget *widget);
    void forgetWidget(QObject *widget);

    QPointer<QObject> m_target;
    const QMetaObject *m_metaObject = nullptr;
    QMap<QString, QMetaProperty> m_properties;
    QMultiMap<QString, QPointer<QWidget>> m_bindings;
    QMap<QString, QString> m_notifies;
    QHash<QObject *, QMetaMethod> m_setters;
    QHash<QObject *, int> m_valueKinds;
    QHash<QObject *, QString> m_formats;
};
