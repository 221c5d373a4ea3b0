/*
 * Binds a guard method of a target object after checking its signature and shape, then asks it
 * from eventTest each time the state machine offers an event; onTransition only logs. Until
 * SetMethod succeeds, or once the target is destroyed, eventTest answers false.
 */
#include "HTransition.h"

#include <QDebug>

HTransition::HTransition(QState *sourceState)
    : QAbstractTransition(sourceState)
{
}

bool HTransition::SetMethod(QObject *target, const QString &signature, QString *why)
{
    // Writes the reason only when a why pointer was given, and always yields false, so each check
    // refuses in one return.
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!target)
        return refuse(QStringLiteral("no guard object"));
    if (signature.isEmpty())
        return refuse(QStringLiteral("empty guard signature"));

    // Normalizing lets a spelling such as "isReady( QEvent * )" match the stored
    // "isReady(QEvent*)".
    const QByteArray normalized = QMetaObject::normalizedSignature(signature.toLatin1().constData());
    const QMetaObject *meta = target->metaObject();
    const int index = meta->indexOfMethod(normalized.constData());
    if (index < 0)
        return refuse(QStringLiteral("%1 has no method %2")
                          .arg(QString::fromLatin1(meta->className()), signature));
    const QMetaMethod method = meta->method(index);
    // Anything else would be invoked with the wrong arguments and silently count as false.
    if (method.returnType() != QMetaType::Bool || method.parameterCount() != 1
        || method.parameterTypes().constFirst() != "QEvent*")
        return refuse(QStringLiteral("%1::%2 is not of the form bool name(QEvent*)")
                          .arg(QString::fromLatin1(meta->className()), signature));

    // Reached only after every check passes, so a refused call keeps the previous guard.
    m_target = target;
    m_method = method;
    return true;
}

bool HTransition::eventTest(QEvent *event)
{
    if (!m_target || !m_method.isValid())
        return false;
    bool fire = false;
    // Direct: the machine needs the answer now, and a queued call could not return one.
    if (!m_method.invoke(m_target.data(), Qt::DirectConnection, Q_RETURN_ARG(bool, fire),
                         Q_ARG(QEvent *, event))) {
        // A failed invocation leaves fire unread and counts as false.
        qCritical() << "HTransition" << "eventTest" << "cannot invoke guard"
                    << m_method.methodSignature() << objectName();
        return false;
    }
    return fire;
}

void HTransition::onTransition(QEvent *)
{
    qDebug() << "HTransition::onTransition" << objectName();
}
