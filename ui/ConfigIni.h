#pragma once
// "config.ini" in the working directory: the receiver count and the recently opened
// project files. Every write is synced at once, so a crash or a kill right after an open
// keeps the recent list.

#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

class ConfigIni
{
public:
    static constexpr int RecentKept = 9;   // entries kept after an open
    static constexpr int RecentRead = 10;  // keys read at load ("List1".."List10")

    explicit ConfigIni(const QString &path = QStringLiteral("config.ini"));
    ~ConfigIni();
    ConfigIni(const ConfigIni &) = delete;
    ConfigIni &operator=(const ConfigIni &) = delete;

    QSettings *settings() const { return m_settings.get(); }

    // [SysConf] "RecvNum", the receiver count to use: a whole number from 1 to 5 as it
    // stands; 5 when the key is missing, and (logged) for any other value, which reads as
    // no count at all rather than as a smaller one that would leave receivers unrecorded.
    int readRecvNum() const;

    // [ProjList] "List1".."List10": the entries whose file exists, most recent first,
    // without repeats; the keys of vanished files are removed from the file.
    QStringList loadRecentProjects();
    // Writes "List%1" for every entry (an empty value for a file that no longer exists);
    // keys past the list's end stay as they are.
    void saveRecentProjects(const QStringList &recent);
    // `path` moved to the front (other spellings of the same file dropped), at most
    // RecentKept entries.
    static QStringList withRecentProject(QStringList recent, const QString &path);
    // The recent list and the receiver count, as the title bar's Close button writes them.
    // The count goes only where the file has none: the program never changes the one it
    // read, and a value it could not use stays as the crew wrote it.
    void saveConfig(const QStringList &recent, int recvNum);

private:
    // Writes pending changes to the disk now; a failure is logged.
    void sync(const char *function);

    std::unique_ptr<QSettings> m_settings;
};
