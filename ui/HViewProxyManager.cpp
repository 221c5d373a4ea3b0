/*
 * Keeps, for each registered name, the object and an HViewProxyObject made for it, in four maps
 * kept in step: name to object and back, and name to proxy and back. RegisterObject builds the
 * proxy, RegisterView passes a binding on to it, and the object's destruction removes its name and
 * deletes its proxy.
 */
#include "HViewProxyManager.h"

#include "HViewProxyObject.h"

#include <QDebug>

HViewProxyManager::HViewProxyManager(QObject *parent) : QObject(parent) {}

HViewProxyManager::~HViewProxyManager()
{
    // The manager owns every proxy it made; the registered objects themselves are not deleted.
    qDeleteAll(m_proxyNames.keys());
}

bool HViewProxyManager::RegisterObject(QObject *object, QString name)
{
    if (!object)
        return false;
    if (name.isEmpty())
        name = object->objectName();
    if (name.isEmpty())
        return false;

    // Registering a name again drops the earlier object's reverse entry and deletes its proxy, so
    // that proxy's bindings end.
    if (QObject *previous = m_objects.take(name)) {
        for (auto it = m_names.begin(); it != m_names.end();) {
            if (it.key() == previous)
                it = m_names.erase(it);
            else
                ++it;
        }
    }
    if (HViewProxyObject *old = m_proxies.take(name)) {
        m_proxyNames.remove(old);
        delete old;
    }

    m_objects.insert(name, object);
    m_names.insert(object, name);
    auto *proxy = new HViewProxyObject;
    proxy->setObject(object);
    m_proxies.insert(name, proxy);
    m_proxyNames.insert(proxy, name);
    // UniqueConnection keeps an object registered twice from being connected twice.
    connect(object, &QObject::destroyed, this, &HViewProxyManager::onObjectDestroyed, Qt::UniqueConnection);
    return true;
}

bool HViewProxyManager::RegisterView(QString objectName, QString propertyName, QWidget *widget, QString format)
{
    HViewProxyObject *proxy = m_proxies.value(objectName);
    if (!proxy || propertyName.isEmpty() || !widget) {
        qDebug() << "HViewProxyManager" << "RegisterView" << objectName << propertyName << "Fail";
        return false;
    }
    return proxy->RegisterView(propertyName, widget, format);
}

HViewProxyObject *HViewProxyManager::proxyObject(const QString &name) const
{
    return m_proxies.value(name);
}

void HViewProxyManager::onObjectDestroyed(QObject *obj)
{
    if (!obj)
        return;
    // An object whose name was taken over by another object gives an empty name here and changes
    // nothing.
    const QString name = m_names.take(obj);
    if (name.isEmpty())
        return;
    m_objects.remove(name);
    if (HViewProxyObject *proxy = m_proxies.take(name)) {
        m_proxyNames.remove(proxy);
        delete proxy;
    }
}
