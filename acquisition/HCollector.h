#pragma once

#include <QMap>
#include <QMetaMethod>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QState>
#include <QStateMachine>
#include <QString>
#include <QStringList>

class QAbstractTransition;
class QTimer;

// A QStateMachine described by names: states and child states are made and found by name,
// entry and exit actions are methods of a target object given by their signatures,
// transitions join named states on signals or on guard methods, and a state can be left
// for another after a time-out. A controller derives from it and builds its machine in its
// constructor, then calls WorkInit and, when it should run, WorkStart.
//
// A name or signature that does not resolve is a build error: the call changes nothing and
// returns false (or null), the error is logged with qCritical and kept in BuildErrors(), and
// while build errors are fatal (the default wherever assertions are compiled in) it also
// fails an assertion, so a misspelt name can never leave a transition that never fires.
class HCollector : public QObject
{
    Q_OBJECT
public:
    explicit HCollector(QObject *parent = nullptr);
    ~HCollector() override;

    // Adds `state` (or a new QState) under `parent` (or at the top of the machine), named
    // `name`; a state already known by that name is only shadowed in the lookup.
    QState *AddState(const QString &name, QState *parent = nullptr, QState *state = nullptr);
    QState *AddChildState(const QString &name, const QString &parentName, bool isInitial = false,
                          QState *state = nullptr);

    // `signature` is the method's normalisable signature without arguments, e.g.
    // "OnEntry_DeviceInit()"; private Q_INVOKABLE methods are found too.
    bool SetEntryMethod(const QString &stateName, QObject *target, const QString &signature);
    bool SetExitMethod(const QString &stateName, QObject *target, const QString &signature);

    // Names the transition "source:target" and adds it to the source state, which then owns
    // it. A QSignalTransition must name a signal its sender has. A refused transition is
    // never added; one without a parent is adopted so that it does not leak.
    bool AddTransition(const QString &source, const QString &target, QAbstractTransition *transition);
    // `signal` as SIGNAL(name(args)) gives it, or the bare signature.
    bool AddSignalTransition(const QString &source, const QString &target, const QObject *sender,
                             const char *signal);
    template <typename Func>
    bool AddSignalTransition(const QString &source, const QString &target,
                             const typename QtPrivate::FunctionPointer<Func>::Object *sender, Func signal)
    {
        // Checked at compile time; a member that is not a signal gives an empty name and is refused.
        const QMetaMethod method = QMetaMethod::fromSignal(signal);
        return AddSignalTransition(source, target, sender, method.methodSignature().constData());
    }
    // The guard is `bool name(QEvent*)` on `guard`, e.g. "HSample_UploadToSet(QEvent*)".
    bool AddMethodTransition(const QString &source, const QString &target, QObject *guard,
                             const QString &signature);
    // Leaves `stateName` for `targetName` after `ms` milliseconds in it; the count restarts
    // on every entry. Called again for the same state and target it only changes the
    // interval (a running count restarts with it); another target is refused.
    bool SetStateTimeout(const QString &stateName, const QString &targetName, int ms);

    QStateMachine *Machine() const { return m_machine; }
    QState *State(const QString &name) const { return m_states.value(name); }
    QAbstractTransition *Transition(const QString &name) const { return m_transitions.value(name); }
    bool IsActive(const QString &name) const;
    int StateTimeout(const QString &name) const;  // -1 when the state has none
    QStringList BuildErrors() const { return m_buildErrors; }

    // Whether a build error also fails an assertion. Tests of the error paths switch it off.
    static void SetBuildErrorsFatal(bool fatal);
    static bool BuildErrorsFatal();

public slots:
    bool WorkInit(const QString &initState);
    void WorkStart();
    // Posts `event` to the machine, which owns it from then on. Posted between WorkStart
    // and the machine's start, it is held and posted once the machine runs (the machine
    // would discard it); posted while the machine does not run at all, it is logged and
    // deleted.
    void onStateEvent(QEvent *event, QStateMachine::EventPriority priority);
    void onStateEvent(QEvent *event);

private slots:
    void onStateEntry();
    void onStateExit();

private:
    struct StateMethod {
        QPointer<QObject> target;
        QMetaMethod method;
    };
    bool setStateMethod(const char *function, QMap<QString, StateMethod> &methods,
                        const QString &stateName, QObject *target, const QString &signature);
    void invokeStateMethod(const char *function, const QMap<QString, StateMethod> &methods,
                           const QString &stateName);
    void runStateActions(bool entering);
    QString signalError(const QAbstractTransition *transition) const;
    void reportBuildError(const char *function, const QString &detail);

    QStateMachine *m_machine = nullptr;
    QMap<QString, QState *> m_states;
    QMap<QString, StateMethod> m_entryMethods;
    QMap<QString, StateMethod> m_exitMethods;
    QMap<QString, QAbstractTransition *> m_transitions;
    QMap<QString, QString> m_timeoutTargets;
    QMap<QString, QTimer *> m_stateTimers;
    QMap<QTimer *, QString> m_timerStates;
    QStringList m_buildErrors;
    bool m_startPending = false;  // between WorkStart and the machine's started()
    QList<QPair<QEvent *, QStateMachine::EventPriority>> m_heldEvents;
};
