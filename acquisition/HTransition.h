#pragma once

#include <QAbstractTransition>
#include <QMetaMethod>
#include <QPointer>
#include <QString>

// Guard transition: fires when a method of a target object, asked with the event being
// processed, answers true. The guard is a meta-method of the form `bool name(QEvent*)`
// (slot or Q_INVOKABLE, any access), so a controller names it by its signature.
class HTransition : public QAbstractTransition
{
    Q_OBJECT
public:
    explicit HTransition(QState *sourceState = nullptr);

    // Binds the guard. False, and the guard left as it was, when the target is null, the
    // signature empty, or the target has no method `bool signature` taking one QEvent*;
    // `why` (optional) then says which.
    bool SetMethod(QObject *target, const QString &signature, QString *why = nullptr);

    QObject *GuardTarget() const { return m_target; }
    QMetaMethod GuardMethod() const { return m_method; }

protected:
    bool eventTest(QEvent *event) override;
    void onTransition(QEvent *event) override;

private:
    QPointer<QObject> m_target;  // a destroyed guard object makes the guard answer false
    QMetaMethod m_method;
};
