/*
 * Expands a style sheet file into one text. Comments are removed, "@import" clauses become the
 * processed text of the named file, and "$name: value;" definitions are stored and cut out. Every
 * later "$name" is replaced by its value. processFile, processText and processLine call one
 * another through takeImport; fileStack and folderStack hold the chain of open files and their
 * folders, and processedFiles holds every file taken in this run. Problems go into messageList
 * instead of stopping the run.
 */
#include "StyleSheetPreprocessor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// A '$', a letter, then letters and digits with single hyphens between groups: "$main-bg-2"
// matches whole, while in "$a--b" only "$a" does.
const QString kVariable = QStringLiteral("\\$[A-Za-z](?:-?[0-9A-Za-z]+)*");

const QRegularExpression &commentPattern()
{
    static const QRegularExpression pattern(QStringLiteral("/\\*(?>(?:(?>[^*]+)|\\*(?!/))*)\\*/"),
                                            QRegularExpression::MultilineOption);
    return pattern;
}

const QRegularExpression &trailingBlanksPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\s+$"));
    return pattern;
}

const QRegularExpression &variablePattern()
{
    static const QRegularExpression pattern(kVariable);
    return pattern;
}

const QRegularExpression &definitionPattern()
{
    // Captures indentation, name and the value up to the first ';', so "$fg: red; color: $fg;"
    // defines $fg as "red" and leaves "color: $fg;" on the line.
    static const QRegularExpression pattern(QStringLiteral("^(\\s*)(%1)\\s*:\\s*(.+?)\\s*;\\s*").arg(kVariable));
    return pattern;
}

// Capture 2 is the opening quote, 3 the file name up to the same quote, 4 the semicolon.
const QRegularExpression &importPattern()
{
    // The semicolon is optional so that takeImport can report a missing one and still take the
    // clause.
    static const QRegularExpression pattern(QStringLiteral("^(\\s*)@import\\s*([\"'])(.*?)\\2\\s*(;?)\\s*"));
    return pattern;
}

QString withoutTrailingBlanks(QString text)
{
    return text.remove(trailingBlanksPattern());
}

} // namespace

StyleSheetPreprocessor::StyleSheetPreprocessor(const QString &baseFolder) : baseFolder(baseFolder) {}

void StyleSheetPreprocessor::define(const QString &name, const QString &value)
{
    // process never clears variableMap, so a value set through define before a run, or earlier in
    // the sheet or its imports, wins over any later definition of the name.
    if (variableMap.contains(name)) {
        addVariableMessage(name, QStringLiteral("is already defined."));
        return;
    }
    variableMap.insert(name, value);
}

QString StyleSheetPreprocessor::process(const QString &fileName)
{
    processedFiles.clear();
    messageList.clear();
    if (fileName.isEmpty()) {
        addFileMessage(fileName, QStringLiteral("will be ignored - empty style sheet file name."));
        return QString();
    }
    return processFile(fileName);
}

QString StyleSheetPreprocessor::processFile(const QString &name)
{
    QString path;
    QString folder;
    if (!resolveFile(name, &path, &folder) || checkRecursion(path))
        return QString();
    // Pushed before reading so that nested imports resolve relative names against this file's
    // folder and meet it in the recursion check; popped afterwards whatever the outcome.
    processedFiles.append(path);
    fileStack.append(path);
    folderStack.append(folder);
    QString content;
    const QString result = readFile(path, &content) ? processText(content) : QString();
    fileStack.removeLast();
    folderStack.removeLast();
    return result;
}

bool StyleSheetPreprocessor::resolveFile(const QString &name, QString *path, QString *folder)
{
    const QFileInfo named(name);
    // A relative name inside an imported file is taken from the importing file's folder; at top
    // level it stays relative to the working directory.
    const QString candidate =
        (named.isRelative() && !folderStack.isEmpty()) ? QDir(folderStack.last()).filePath(name) : name;
    const QFileInfo candidateInfo(candidate);
    *folder = QDir(candidateInfo.absolutePath()).canonicalPath();

    // A file of the same base name in baseFolder wins over the written path: "@import 'sub/a.qss'"
    // reads baseFolder/a.qss when that exists, while *folder still follows the written path.
    if (!baseFolder.isEmpty()) {
        const QFileInfo inBase(QDir(baseFolder).filePath(named.fileName()));
        if (!named.fileName().isEmpty() && inBase.exists()) {
            *path = inBase.canonicalFilePath();
            return true;
        }
    }
    if (candidateInfo.exists()) {
        *path = candidateInfo.canonicalFilePath();
        return true;
    }
    addFileMessage(candidateInfo.absoluteFilePath(), QStringLiteral("does not exist."));
    return false;
}

bool StyleSheetPreprocessor::checkRecursion(const QString &path)
{
    if (fileStack.contains(path)) {
        addFileMessage(path, QStringLiteral("cannot be processed recursively."));
        return true;
    }
    if (processedFiles.contains(path)) {
        addFileMessage(path, QStringLiteral("already processed."));
        return true;
    }
    return false;
}

bool StyleSheetPreprocessor::readFile(const QString &path, QString *content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        addFileMessage(path, QStringLiteral("couldn't be opened."));
        return false;
    }
    if (file.size() > fileSizeLimit()) {
        addFileMessage(path, QStringLiteral("exceeds limit of %L1 bytes.").arg(fileSizeLimit()));
        return false;
    }
    QByteArray bytes = file.readAll();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    *content = QString::fromUtf8(bytes);
    return true;
}

QString StyleSheetPreprocessor::stripComments(const QString &text) const
{
    return QString(text).remove(commentPattern());
}

QString StyleSheetPreprocessor::processText(const QString &text)
{
    QStringList lines = stripComments(text).split(QLatin1Char('\n'));
    // A final line feed ends the last line; it does not start another one.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    QString result;
    QTextStream out(&result);
    for (const QString &line : qAsConst(lines)) {
        // processLine says whether the line gave text: a line reduced to nothing by definitions or
        // imports gets no line feed of its own, while an empty line keeps one.
        if (processLine(line, out))
            out << '\n';
    }
    out.flush();
    return result;
}

bool StyleSheetPreprocessor::processLine(QString line, QTextStream &out)
{
    line = withoutTrailingBlanks(line);
    if (line.isEmpty())
        return true;
    // Imports at the start of the line are taken first, then definitions; an import that follows a
    // definition on the same line stays in the text.
    while (!line.trimmed().isEmpty() && takeImport(line, out)) {
    }
    while (!line.trimmed().isEmpty() && takeDefinition(line)) {
    }
    if (line.trimmed().isEmpty())
        return false;

    const QString saved = currentStatement;
    currentStatement = line;
    const QString text = substituteVariables(line);
    out << text;
    currentStatement = saved;
    return !text.isEmpty();
}

bool StyleSheetPreprocessor::takeImport(QString &line, QTextStream &out)
{
    const QRegularExpressionMatch match = importPattern().match(line);
    if (!match.hasMatch())
        return false;
    const QString currentFile = fileStack.isEmpty() ? QString() : fileStack.last();
    if (match.captured(4).isEmpty()) {
        messageList.append(QStringLiteral("import clause for \"%1\" in file \"%2\" not terminated with semicolon.")
                               .arg(match.captured(3), currentFile));
    }
    const QString saved = currentStatement;
    currentStatement = match.captured(0);
    const QString fileName = substituteVariables(match.captured(3));
    if (!fileName.isEmpty()) {
        out << processFile(fileName);
    } else {
        addFileMessage(currentFile,
                       QStringLiteral("contains empty style sheet file name in \"%1\" - ignoring...").arg(match.captured(0)));
    }
    // The clause is cut out but its indentation kept, so a further clause on the same line matches
    // again at the start.
    line = match.captured(1) + line.mid(match.capturedLength(0));
    currentStatement = saved;
    return true;
}

bool StyleSheetPreprocessor::takeDefinition(QString &line)
{
    const QRegularExpressionMatch match = definitionPattern().match(line);
    if (!match.hasMatch())
        return false;
    const QString saved = currentStatement;
    currentStatement = match.captured(0);
    define(match.captured(2), substituteVariables(match.captured(3)));
    line = match.captured(1) + line.mid(match.capturedLength(0));
    currentStatement = saved;
    return true;
}

QString StyleSheetPreprocessor::substituteVariables(QString text)
{
    text = withoutTrailingBlanks(text);
    if (text.isEmpty())
        return text;
    // Counts per variable for this one text only, so each statement gets the full limit for every
    // variable.
    QHash<QString, int> expansions;
    for (;;) {
        if (text.trimmed().isEmpty())
            return QString();
        // Each pass replaces the first variable left, including those a value just brought in; an
        // undefined one becomes empty, so the loop ends once no reference remains.
        if (!replaceVariable(text, expansions))
            return text;
    }
}

bool StyleSheetPreprocessor::replaceVariable(QString &text, QHash<QString, int> &expansions)
{
    const QRegularExpressionMatch match = variablePattern().match(text);
    if (!match.hasMatch())
        return false;
    const QString name = match.captured(0);
    // A value that refers back to its own variable would expand for ever; past the limit
    // every further reference to that variable expands to nothing, so the text shrinks.
    const int count = ++expansions[name];
    QString value;
    // The cycle is reported once, on the first reference past the limit; later ones vanish
    // silently.
    if (count <= expansionLimit())
        value = variableValue(name);
    else if (count == expansionLimit() + 1)
        addVariableMessage(name, QStringLiteral("is defined in a cycle."));
    text.replace(match.capturedStart(0), match.capturedLength(0), value);
    return true;
}

QString StyleSheetPreprocessor::variableValue(const QString &name)
{
    const auto it = variableMap.constFind(name);
    if (it == variableMap.constEnd()) {
        addVariableMessage(name, QStringLiteral("is not defined."));
        return QString();
    }
    return it.value();
}

void StyleSheetPreprocessor::addVariableMessage(const QString &name, const QString &text)
{
    // Statement and file are named only while a file is being processed; a define call made
    // outside process gets the short form.
    if (!fileStack.isEmpty() && !currentStatement.isEmpty()) {
        messageList.append(QStringLiteral("style sheet variable %1 in \"%2\" in file \"%3\" ")
                               .arg(name, currentStatement, fileStack.last())
                           + text);
    } else {
        messageList.append(QStringLiteral("style sheet variable %1 ").arg(name) + text);
    }
}

void StyleSheetPreprocessor::addFileMessage(const QString &path, const QString &text)
{
    messageList.append(QStringLiteral("style sheet file \"%1\" ").arg(path) + text);
}
