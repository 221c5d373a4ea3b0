/*
 * Wraps one QSettings on an INI file read and written as UTF-8. Recent-project entries are
 * compared through fileKey, so two spellings of one file count as one. loadRecentProjects prunes
 * vanished files and repeats, and withRecentProject builds the new list in memory.
 * saveRecentProjects and saveConfig write the list back, each following its write with sync, which
 * logs failures.
 */
#include "ConfigIni.h"

#include "RecvNum.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace {
const char *const SysConf = "SysConf";
const char *const ProjList = "ProjList";
const char *const RecvNumKey = "RecvNum";

QString listKey(int i)
{
    return QStringLiteral("List%1").arg(i);
}

// One file however it is spelled ("a/../b", "./b", a link to it): its resolved path, or
// for a file that is not there its cleaned absolute path.
QString fileKey(const QString &path)
{
    const QFileInfo info(path);
    // canonicalFilePath is empty for a file that does not exist, so the fallback is the cleaned
    // absolute path against the working directory.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The entries without a later spelling of a file listed before it.
QStringList withoutRepeats(const QStringList &paths)
{
    // The first spelling seen wins and the order is kept: ["a/../b", "b"] keeps only "a/../b" when
    // both resolve to the same file.
    QStringList kept;
    QSet<QString> seen;
    for (const QString &path : paths)
        if (!seen.contains(fileKey(path))) {
            seen.insert(fileKey(path));
            kept.append(path);
        }
    return kept;
}
} // namespace

ConfigIni::ConfigIni(const QString &path)
    : m_settings(new QSettings(path, QSettings::IniFormat))
{
    m_settings->setIniCodec("UTF-8");
}

ConfigIni::~ConfigIni() = default;

int ConfigIni::readRecvNum() const
{
    m_settings->beginGroup(QLatin1String(SysConf));
    const QVariant stored = m_settings->value(QLatin1String(RecvNumKey));
    m_settings->endGroup();
    // A missing key gives the default silently; only a present but unusable value is logged.
    if (!stored.isValid())
        return RecvNum::Default;
    bool number = false;
    // The value is read as text and then as a double, so "3.0" counts as 3 while "3.5" fails the
    // floor test and "abc" fails the parse.
    const double count = stored.toString().toDouble(&number);
    if (number && count >= RecvNum::Min && count <= RecvNum::Max && count == std::floor(count))
        return int(count);
    qWarning() << "ConfigIni" << "readRecvNum" << "RecvNum" << stored.toString() << "in" << m_settings->fileName()
               << "is no receiver count from" << RecvNum::Min << "to" << RecvNum::Max << ", using the default"
               << RecvNum::Default;
    return RecvNum::Default;
}

QStringList ConfigIni::loadRecentProjects()
{
    QStringList recent;
    bool removed = false;
    m_settings->beginGroup(QLatin1String(ProjList));
    // Reads keys 1 to RecentRead. An empty entry, or one whose file is gone, is dropped, and its
    // key is removed.
    for (int i = 1; i <= RecentRead; ++i) {
        const QString name = m_settings->value(listKey(i)).toString();
        if (!name.isEmpty() && QFileInfo::exists(name)) {
            recent.append(name);
        } else if (m_settings->contains(listKey(i))) {
            m_settings->remove(listKey(i));
            removed = true;
        }
    }
    m_settings->endGroup();
    // Repeats are removed after the existence filter, so only existing entries compete for first
    // place.
    recent = withoutRepeats(recent);
    if (removed)
        sync("loadRecentProjects");
    return recent;
}

void ConfigIni::saveRecentProjects(const QStringList &recent)
{
    m_settings->beginGroup(QLatin1String(ProjList));
    for (int i = 0; i < recent.size(); ++i)
        m_settings->setValue(listKey(i + 1), QFileInfo::exists(recent.at(i)) ? recent.at(i) : QString());
    m_settings->endGroup();
    sync("saveRecentProjects");
}

QStringList ConfigIni::withRecentProject(QStringList recent, const QString &path)
{
    const QString key = fileKey(path);
    // Every entry naming the same file as `path`, however spelled, is dropped before `path` goes
    // to the front.
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&key](const QString &entry) { return fileKey(entry) == key; }),
                 recent.end());
    // The list is trimmed to RecentKept - 1 before the prepend, so at most RecentKept remain: nine
    // entries become eight, plus `path` makes nine.
    while (recent.size() > RecentKept - 1)
        recent.removeLast();
    recent.prepend(path);
    return recent;
}

void ConfigIni::saveConfig(const QStringList &recent, int recvNum)
{
    saveRecentProjects(recent);
    // Read after the sync above, so a count written meanwhile by hand is kept too.
    m_settings->beginGroup(QLatin1String(SysConf));
    // The count is written only when the key is absent; any existing value, usable or not, stays
    // as it is.
    const bool written = !m_settings->contains(QLatin1String(RecvNumKey));
    if (written)
        m_settings->setValue(QLatin1String(RecvNumKey), recvNum);
    m_settings->endGroup();
    if (written)
        sync("saveConfig");
}

void ConfigIni::sync(const char *function)
{
    // The status is checked after sync, so a write that failed on disk is logged with this
    // function's name.
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        qWarning() << "ConfigIni" << function << "cannot write" << m_settings->fileName() << "status"
                   << m_settings->status();
}
