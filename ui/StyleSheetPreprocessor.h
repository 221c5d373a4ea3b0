#pragma once
// Expands style sheets written with variables ("$name: value;") and imports
// (@import "file";) into one plain Qt style sheet. Problems never stop the expansion:
// each adds a message and contributes an empty text.

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTextStream>

class StyleSheetPreprocessor
{
public:
    explicit StyleSheetPreprocessor(const QString &baseFolder = QString());

    // The first definition of a name wins; the name includes the "$".
    void define(const QString &name, const QString &value);
    // Expands fileName; clears the messages and the list of processed files first.
    QString process(const QString &fileName);

    const QStringList &messages() const { return messageList; }
    static qint64 fileSizeLimit() { return 1000000; }
    // How often one variable may be expanded within one statement before it is taken
    // for a cycle of definitions.
    static int expansionLimit() { return 64; }

private:
    QString processFile(const QString &name);
    bool resolveFile(const QString &name, QString *path, QString *folder);
    bool checkRecursion(const QString &path);
    bool readFile(const QString &path, QString *content);
    QString processText(const QString &text);
    QString stripComments(const QString &text) const;
    bool processLine(QString line, QTextStream &out);
    bool takeImport(QString &line, QTextStream &out);
    bool takeDefinition(QString &line);
    QString substituteVariables(QString text);
    bool replaceVariable(QString &text, QHash<QString, int> &expansions);
    QString variableValue(const QString &name);
    void addVariableMessage(const QString &name, const QString &text);
    void addFileMessage(const QString &path, const QString &text);

    QString baseFolder;
    QMap<QString, QString> variableMap;
    QStringList processedFiles;
    QStringList messageList;
    QStringList fileStack;
    QStringList folderStack;
    QString currentStatement;
};
