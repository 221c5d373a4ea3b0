/*
 * Builds and runs a QStateMachine by names: AddState and AddChildState register QState objects
 * under their object names. Entry and exit methods and state time-outs are kept in maps keyed by
 * those names. Transitions are checked against the named states before they are added. The entered
 * and exited signals of each registered state reach runStateActions, which recovers the name from
 * the sender, starts or stops that state's time-out timer and invokes the stored method. Each
 * failed lookup goes through reportBuildError, and events posted through onStateEvent between
 * WorkStart and the machine's started signal are held and posted once it runs.
 */
#include "HCollector.h"

#include "HTransition.h"

#include <QAbstractTransition>
#include <QDebug>
#include <QSignalTransition>
#include <QTimer>

#include <cassert>
#include <utility>

namespace {
// Shared by every HCollector in the process, not kept per instance.
bool buildErrorsFatal = true;

QByteArray normalizedSignature(const QString &signature)
{
    return QMetaObject::normalizedSignature(signature.toLatin1().constData());
}
} // namespace

HCollector::HCollector(QObject *parent)
    : QObject(parent)
    , m_machine(new QStateMachine(this))
{
    connect(m_machine, &QStateMachine::started, this, [this] {
        m_startPending = false;
        // The list is emptied before posting, so these events, now owned by the machine, are not
        // deleted again by the destructor; they are posted in the order they arrived.
        const auto held = std::exchange(m_heldEvents, {});
        for (const auto &event : held)
            m_machine->postEvent(event.first, event.second);
    });
    // Once the machine stops or finishes, events posted afterwards are dropped rather than held.
    auto notStarting = [this] { m_startPending = false; };
    connect(m_machine, &QStateMachine::stopped, this, notStarting);
    connect(m_machine, &QStateMachine::finished, this, notStarting);
}

HCollector::~HCollector()
{
    // Only events never handed to the machine remain here, still owned by this object.
    for (const auto &event : qAsConst(m_heldEvents))
        delete event.first;
}

void HCollector::SetBuildErrorsFatal(bool fatal)
{
    buildErrorsFatal = fatal;
}

bool HCollector::BuildErrorsFatal()
{
    return buildErrorsFatal;
}

void HCollector::reportBuildError(const char *function, const QString &detail)
{
    qCritical() << "HCollector" << function << detail;
    // Kept as "function: detail", e.g. "AddState: empty state name".
    m_buildErrors << QStringLiteral("%1: %2").arg(QLatin1String(function), detail);
    // assert, not Q_ASSERT: Qt compiles its own out of every build but Debug.
    assert(!buildErrorsFatal && "HCollector: a state, method or signal name does not resolve");
}

QState *HCollector::AddState(const QString &name, QState *parent, QState *state)
{
    if (name.isEmpty()) {
        reportBuildError("AddState", QStringLiteral("empty state name"));
        return nullptr;
    }
    // Actions and time-outs are looked up by object name, so a shadowed state with the same name
    // still runs the ones registered for that name.
    if (m_states.contains(name))
        qWarning() << "HCollector" << "AddState" << "name used twice, the newer state is looked up:" << name;

    // A given state keeps its current parent when `parent` is null; addState below then reparents
    // it to the machine.
    if (!state)
        state = new QState(parent);
    else if (parent)
        state->setParent(parent);
    state->setObjectName(name);
    m_states.insert(name, state);
    connect(state, &QState::entered, this, &HCollector::onStateEntry);
    connect(state, &QState::exited, this, &HCollector::onStateExit);
    if (!parent)
        m_machine->addState(state);
    return state;
}

QState *HCollector::AddChildState(const QString &name, const QString &parentName, bool isInitial,
                                  QState *state)
{
    // An unknown parent name refuses the child; isInitial is applied only once the child exists.
    QState *parent = m_states.value(parentName);
    if (!parent) {
        reportBuildError("AddChildState", QStringLiteral("%1: no parent state %2").arg(name, parentName));
        return nullptr;
    }
    QState *child = AddState(name, parent, state);
    if (child && isInitial)
        parent->setInitialState(child);
    return child;
}

bool HCollector::SetEntryMethod(const QString &stateName, QObject *target, const QString &signature)
{
    return setStateMethod("SetEntryMethod", m_entryMethods, stateName, target, signature);
}

bool HCollector::SetExitMethod(const QString &stateName, QObject *target, const QString &signature)
{
    return setStateMethod("SetExitMethod", m_exitMethods, stateName, target, signature);
}

bool HCollector::setStateMethod(const char *function, QMap<QString, StateMethod> &methods,
                                const QString &stateName, QObject *target, const QString &signature)
{
    if (!m_states.contains(stateName)) {
        reportBuildError(function, QStringLiteral("no state %1").arg(stateName));
        return false;
    }
    if (!target) {
        reportBuildError(function, QStringLiteral("%1: no target object").arg(stateName));
        return false;
    }
    const QMetaObject *meta = target->metaObject();
    const int index = meta->indexOfMethod(normalizedSignature(signature).constData());
    // Only methods without parameters are accepted, since invokeStateMethod calls them with none;
    // a later call for the same state replaces the stored method, and the QPointer lets a deleted
    // target be noticed.
    if (index < 0 || meta->method(index).parameterCount() != 0) {
        reportBuildError(function, QStringLiteral("%1: %2 has no method %3 without arguments")
                                       .arg(stateName, QLatin1String(meta->className()), signature));
        return false;
    }
    methods.insert(stateName, StateMethod{target, meta->method(index)});
    return true;
}

QString HCollector::signalError(const QAbstractTransition *transition) const
{
    const auto *signalTransition = qobject_cast<const QSignalTransition *>(transition);
    if (!signalTransition)
        return QString();
    const QObject *sender = signalTransition->senderObject();
    if (!sender)
        return QStringLiteral("signal transition without a sender");
    // Resolved the way the machine resolves it when the source state is entered, which is
    // where a misspelt signal would otherwise only be noticed, with a warning at most.
    QByteArray signal = signalTransition->signal();
    // SIGNAL() puts the signal code digit in front, as in "2timeout()"; it is stripped, then the
    // name is tried as given and normalised.
    if (signal.startsWith(char('0' + QSIGNAL_CODE)))
        signal.remove(0, 1);
    if (signal.isEmpty())
        return QStringLiteral("signal transition without a signal");
    const QMetaObject *meta = sender->metaObject();
    if (meta->indexOfSignal(signal.constData()) < 0
        && meta->indexOfSignal(QMetaObject::normalizedSignature(signal.constData()).constData()) < 0)
        return QStringLiteral("%1 has no signal %2")
            .arg(QLatin1String(meta->className()), QString::fromLatin1(signal));
    return QString();
}

bool HCollector::AddTransition(const QString &source, const QString &target, QAbstractTransition *transition)
{
    const QString name = QStringLiteral("%1:%2").arg(source, target);
    QState *from = m_states.value(source);
    QState *to = m_states.value(target);
    QString error;
    // Checked in this order: no transition, unknown source, unknown target, then the signal; only
    // the first error is reported.
    if (!transition)
        error = QStringLiteral("no transition");
    else if (!from)
        error = QStringLiteral("no state %1").arg(source);
    else if (!to)
        error = QStringLiteral("no state %1").arg(target);
    else
        error = signalError(transition);
    if (!error.isEmpty()) {
        // A refused transition with a parent is left to that parent.
        if (transition && !transition->parent())
            transition->setParent(this);
        reportBuildError("AddTransition", QStringLiteral("%1: %2").arg(name, error));
        return false;
    }

    transition->setObjectName(name);
    transition->setTargetState(to);
    from->addTransition(transition);
    // A second transition between the same two states replaces the first only in this lookup; both
    // stay in the source state.
    m_transitions.insert(name, transition);
    return true;
}

bool HCollector::AddSignalTransition(const QString &source, const QString &target, const QObject *sender,
                                     const char *signal)
{
    // A null signal becomes an empty one, which signalError refuses. The transition is parented
    // here at once, so AddTransition does not adopt it and a refusal deletes it below.
    auto *transition = new QSignalTransition(sender, signal ? signal : "");
    transition->setParent(this);
    if (AddTransition(source, target, transition))
        return true;
    delete transition;
    return false;
}

bool HCollector::AddMethodTransition(const QString &source, const QString &target, QObject *guard,
                                     const QString &signature)
{
    auto *transition = new HTransition;
    transition->setParent(this);
    QString why;
    // A guard that does not resolve is refused before any state is checked; `why` carries the
    // reason.
    if (!transition->SetMethod(guard, signature, &why)) {
        delete transition;
        reportBuildError("AddMethodTransition", QStringLiteral("%1:%2: %3").arg(source, target, why));
        return false;
    }
    if (AddTransition(source, target, transition))
        return true;
    delete transition;
    return false;
}

bool HCollector::SetStateTimeout(const QString &stateName, const QString &targetName, int ms)
{
    QString error;
    if (!m_states.contains(stateName))
        error = QStringLiteral("no state %1").arg(stateName);
    else if (!m_states.contains(targetName))
        error = QStringLiteral("no state %1").arg(targetName);
    else if (ms < 0)
        error = QStringLiteral("negative time-out %1 ms").arg(ms);
    else if (m_timeoutTargets.contains(stateName) && m_timeoutTargets.value(stateName) != targetName)
        error = QStringLiteral("already leaves for %1 on time-out").arg(m_timeoutTargets.value(stateName));
    if (!error.isEmpty()) {
        reportBuildError("SetStateTimeout", QStringLiteral("%1:%2: %3").arg(stateName, targetName, error));
        return false;
    }

    // QTimer::setInterval restarts a running timer, so an active state counts the new interval
    // from now.
    if (QTimer *timer = m_stateTimers.value(stateName)) {
        timer->setInterval(ms);
        return true;
    }
    auto *timer = new QTimer(this);
    // Runs once per entry: runStateActions starts it on entry and stops it on exit; 0 ms leaves at
    // the next pass of the event loop.
    timer->setSingleShot(true);
    // A coarse timer may fire up to 5 % early; a time-out must never be shorter than asked.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(ms);
    // The time-out is an ordinary signal transition on the timer, found as "state:target" through
    // Transition().
    if (!AddSignalTransition(stateName, targetName, timer, SIGNAL(timeout()))) {
        delete timer;
        return false;
    }
    m_timeoutTargets.insert(stateName, targetName);
    m_stateTimers.insert(stateName, timer);
    m_timerStates.insert(timer, stateName);
    return true;
}

bool HCollector::IsActive(const QString &name) const
{
    const QState *state = m_states.value(name);
    return state && state->active();
}

int HCollector::StateTimeout(const QString &name) const
{
    const QTimer *timer = m_stateTimers.value(name);
    return timer ? timer->interval() : -1;
}

bool HCollector::WorkInit(const QString &initState)
{
    QState *state = m_states.value(initState);
    if (!state) {
        reportBuildError("WorkInit", QStringLiteral("no state %1").arg(initState));
        return false;
    }
    // The machine ignores, with a warning only, an initial state that is not its own child.
    if (state->parentState() != m_machine) {
        reportBuildError("WorkInit", QStringLiteral("%1 is not a top-level state").arg(initState));
        return false;
    }
    m_machine->setInitialState(state);
    return true;
}

void HCollector::WorkStart()
{
    if (!m_machine->initialState()) {
        reportBuildError("WorkStart", QStringLiteral("no initial state"));
        return;
    }
    // The machine would stop with an error only when such a state is first entered.
    for (auto it = m_states.cbegin(); it != m_states.cend(); ++it) {
        QState *state = it.value();
        // Only direct child states count (a transition parented to a state is not a
        // QAbstractState); the error is reported but the machine still starts.
        if (state->childMode() == QState::ExclusiveStates && !state->initialState()
            && !state->findChildren<QAbstractState *>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
            reportBuildError("WorkStart", QStringLiteral("%1 has child states but no initial one").arg(it.key()));
    }
    // start() on a running machine only warns, so the flag is set only for a real start.
    if (!m_machine->isRunning())
        m_startPending = true;
    m_machine->start();
}

void HCollector::onStateEvent(QEvent *event, QStateMachine::EventPriority priority)
{
    if (!event)
        return;
    if (m_machine->isRunning()) {
        m_machine->postEvent(event, priority);
    } else if (m_startPending) {
        // The machine empties its queues when it starts: hold the event until it runs.
        m_heldEvents.append(qMakePair(event, priority));
    } else {
        qWarning() << "HCollector" << "onStateEvent" << "machine not running, event dropped:" << event->type();
        delete event;
    }
}

void HCollector::onStateEvent(QEvent *event)
{
    onStateEvent(event, QStateMachine::NormalPriority);
}

void HCollector::invokeStateMethod(const char *function, const QMap<QString, StateMethod> &methods,
                                   const QString &stateName)
{
    const auto it = methods.constFind(stateName);
    if (it == methods.cend())
        return;
    if (!it->target) {
        qCritical() << "HCollector" << function << "target object gone:" << stateName
                    << it->method.methodSignature();
        return;
    }
    // AutoConnection calls the method at once when the target lives in the current thread and
    // queues the call otherwise.
    if (!it->method.invoke(it->target.data(), Qt::AutoConnection))
        qCritical() << "HCollector" << function << "cannot invoke" << stateName << it->method.methodSignature();
}

void HCollector::onStateEntry()
{
    runStateActions(true);
}

void HCollector::onStateExit()
{
    runStateActions(false);
}

// The state is the signal's sender, known by its name.
void HCollector::runStateActions(bool entering)
{
    const QString name = sender() ? sender()->objectName() : QString();
    if (name.isEmpty())
        return;
    // The timer starts before the entry method runs, so the time-out includes the method's own run
    // time; on exit it stops before the exit method.
    if (QTimer *timer = m_stateTimers.value(name)) {
        if (entering)
            timer->start();
        else
            timer->stop();
    }
    if (entering)
        invokeStateMethod("onStateEntry", m_entryMethods, name);
    else
        invokeStateMethod("onStateExit", m_exitMethods, name);
}
