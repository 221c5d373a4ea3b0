#pragma once
// The registry of bindable objects: objects are known by name, and a property of a named
// object is bound to a widget with one call.

#include <QMap>
#include <QObject>
#include <QString>

class HViewProxyObject;
class QWidget;

class HViewProxyManager : public QObject
{
    Q_OBJECT
public:
    explicit HViewProxyManager(QObject *parent = nullptr);
    ~HViewProxyManager() override;

    // Registers object under name (its objectName() when name is empty).
    bool RegisterObject(QObject *object, QString name = QString());
    // Binds one property of a registered object to a widget; false whenever the binding
    // is refused. format is a printf-style format with one numeric conversion, or empty.
    bool RegisterView(QString objectName, QString propertyName, QWidget *widget, QString format = QString());

    HViewProxyObject *proxyObject(const QString &name) const;

public slots:
    void onObjectDestroyed(QObject *obj);

private:
    QMap<QString, QObject *> m_objects;
    QMap<QObject *, QString> m_names;
    QMap<QString, HViewProxyObject *> m_proxies;
    QMap<HViewProxyObject *, QString> m_proxyNames;
};
