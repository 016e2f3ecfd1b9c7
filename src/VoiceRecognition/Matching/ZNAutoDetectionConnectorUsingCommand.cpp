/*
 * Runs a text plan of matching passes against the base connector. doConnectWithProgressReportBlock
 * takes the text held in m_commands, loading the bundled file when there is none, and has
 * commandLines cut it into lists of fields. The first field picks a wrapper, which checks the
 * number of fields, parses them and calls the matching pass of the base class. Passes run in the
 * order of the plan, and their returned counts are summed. A plan that was set or loaded
 * beforehand is used in place of the bundled one and stays for later runs.
 */
#include "VoiceRecognition/Matching/ZNAutoDetectionConnectorUsingCommand.h"

#include "VoiceRecognition/VoiceRecognitionLog.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <limits>
#include <mutex>

// Q_INIT_RESOURCE declares a function of the global namespace, so it must be expanded outside zn.
static void initVoiceRecognitionResources()
{
    Q_INIT_RESOURCE(VoiceRecognition);
}

namespace zn {

namespace {

// LF, VT, FF, CR, NEL and the Unicode line and paragraph separators. CR LF ends two lines, the
// second of them empty, which commandLines drops.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Tab is a control character in Unicode, not a space separator, so it is tested by itself. The
// no-break space does count as a separator.
bool isWhiteSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

// m_commands is replaced only after the whole file has been read and found not empty, so a failed
// load leaves an earlier plan in place.
bool ZNAutoDetectionConnectorUsingCommand::loadCommandsFromPath(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        qCWarning(lcVoiceRecognition).noquote() << QStringLiteral("File %1 couldn't be found.").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcVoiceRecognition).noquote()
            << QStringLiteral("Failed to load file from %1 (%2).").arg(path, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    if (text.isEmpty()) {
        qCWarning(lcVoiceRecognition).noquote() << QStringLiteral("File %1 is empty.").arg(path);
        return false;
    }
    m_commands = text;
    return true;
}

bool ZNAutoDetectionConnectorUsingCommand::loadCommandsFromMainBundle(const QString& fileName)
{
    static std::once_flag resources;
    // The resources must be registered before the lookup below can find the file; call_once keeps
    // that to one registration, even with matchers on several threads.
    std::call_once(resources, initVoiceRecognitionResources);
    const QString path = QStringLiteral(":/VoiceRecognition/") + fileName;
    if (!QFileInfo::exists(path)) {
        qCWarning(lcVoiceRecognition).noquote()
            << QStringLiteral("File %1 couldn't be found in the main bundle.").arg(fileName);
        return false;
    }
    return loadCommandsFromPath(path);
}

// Two blanks in a row make an empty field between them: "1:1  hi 4" becomes "1:1", "", "hi", "4",
// so the similarity is read from "" and the length from "hi", both giving 0. Fields must therefore
// be parted by exactly one blank.
std::vector<QStringList> ZNAutoDetectionConnectorUsingCommand::commandLines() const
{
    std::vector<QStringList> lines;
    if (!m_commands)
        return lines;
    QString current;
    const auto endLine = [&] {
        // Trimming first keeps indentation from making empty leading fields. As empty lines are
        // dropped, each list has at least one field, which the caller relies on when it takes
        // front().
        const QString line = current.trimmed();
        current.clear();
        if (line.isEmpty() || line.startsWith(u'#'))
            return;
        QStringList fields;
        QString field;
        for (const QChar c : line) {
            if (isWhiteSpace(c)) {
                fields.append(field);
                field.clear();
            } else {
                field.append(c);
            }
        }
        // The last field has no blank after it to close it.
        fields.append(field);
        lines.push_back(fields);
    };
    for (const QChar c : *m_commands) {
        if (isNewline(c))
            endLine();
        else
            current.append(c);
    }
    // The last line may end without a newline.
    endLine();
    return lines;
}

// Only the first two letters of a word count, so "extremely" works like "ex". Otherwise parsing
// stops at the first character that does not fit a number: "0.85x" gives 0.85, but "0,8" gives 0.
float ZNAutoDetectionConnectorUsingCommand::similarityFromArgument(const QString& argument) const
{
    const QString word = argument.trimmed().toLower();
    if (word.startsWith(QLatin1String("ex")))
        return float(m_extremelyHighSimilarityThreshold);
    if (word.startsWith(QLatin1String("hi")))
        return float(m_highSimilarityThreshold);
    // The leading number, as a C reader takes it; 0 without one. Never the user's locale.
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?(?:\\d+(?:\\.\\d*)?|\\.\\d+)(?:[eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(word);
    if (!match.hasMatch())
        return 0.0f;
    return float(QLocale::c().toDouble(match.captured(0).trimmed()));
}

// Reads the leading whole number and clamps it: "12abc" gives 12, "3.7" gives 3, "-3" and "abc"
// give 0, and a positive number too large for 64 signed bits gives the largest quint64.
quint64 ZNAutoDetectionConnectorUsingCommand::unsignedIntegerFromArgument(const QString& argument)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?\\d+"));
    const QRegularExpressionMatch match = number.match(argument.trimmed());
    if (!match.hasMatch())
        return 0;
    bool ok = false;
    const qint64 value = QLocale::c().toLongLong(match.captured(0).trimmed(), &ok);
    if (!ok) // out of range: the sign decides
        return match.captured(0).contains(u'-') ? 0 : std::numeric_limits<quint64>::max();
    return value < 0 ? 0 : quint64(value);
}

namespace {

// The needed count includes the command word itself, so 3 means the word and two arguments.
// Further fields are ignored.
bool enoughFields(const QStringList& fields, qsizetype needed)
{
    if (fields.size() >= needed)
        return true;
    qCWarning(lcVoiceRecognition).noquote() << "Too few arguments." << fields.join(QLatin1Char(' '));
    return false;
}

} // namespace

// Returning 0 for a short line adds nothing to the total and lets the rest of the plan run.
quint64 ZNAutoDetectionConnectorUsingCommand::oneToOneWithArguments(const QStringList& fields)
{
    if (!enoughFields(fields, 3))
        return 0;
    return doOneToOneMatchWithMinSimilarity(similarityFromArgument(fields[1]), unsignedIntegerFromArgument(fields[2]));
}

quint64 ZNAutoDetectionConnectorUsingCommand::oneToManyWithArguments(const QStringList& fields)
{
    if (!enoughFields(fields, 3))
        return 0;
    return doOneToManyMatchWithMinSimilarity(similarityFromArgument(fields[1]), unsignedIntegerFromArgument(fields[2]));
}

quint64 ZNAutoDetectionConnectorUsingCommand::manyToOneWithArguments(const QStringList& fields)
{
    if (!enoughFields(fields, 3))
        return 0;
    return doManyToOneMatchWithMinSimilarity(similarityFromArgument(fields[1]), unsignedIntegerFromArgument(fields[2]));
}

quint64 ZNAutoDetectionConnectorUsingCommand::manyToManyWithArguments(const QStringList& fields)
{
    if (!enoughFields(fields, 3))
        return 0;
    return doManyToManyMatchWithMinSimilarity(similarityFromArgument(fields[1]),
                                              unsignedIntegerFromArgument(fields[2]));
}

quint64 ZNAutoDetectionConnectorUsingCommand::fillTheGapsWithArguments(const QStringList& fields)
{
    if (!enoughFields(fields, 5))
        return 0;
    return doFillTheGapsWithMinSimilarity(similarityFromArgument(fields[1]), unsignedIntegerFromArgument(fields[2]),
                                          unsignedIntegerFromArgument(fields[3]),
                                          unsignedIntegerFromArgument(fields[4]));
}

quint64 ZNAutoDetectionConnectorUsingCommand::doConnectWithProgressReportBlock(const ProgressReport& progress)
{
    // An empty plan counts as none and is replaced by the bundled file. When that fails too, the
    // run ends without a single progress report.
    if (!m_commands || m_commands->isEmpty()) {
        if (!loadCommandsFromMainBundle(QString::fromLatin1(kCommandFileName))) {
            qCWarning(lcVoiceRecognition).noquote() << "Failed to load command file" << kCommandFileName;
            return 0;
        }
    }
    const std::vector<QStringList> lines = commandLines();
    quint64 total = 0;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const QStringList& fields = lines[k];
        qCDebug(lcVoiceRecognition).noquote() << QStringLiteral("COMMAND %1: %2").arg(k).arg(fields.join(u' '));
        // Command words are matched in lower case, so "OneToOne" and "N:1" are accepted. An
        // unknown word runs nothing, but its line still counts in the progress.
        const QString word = fields.front().trimmed().toLower();
        if (word == QLatin1String("onetoone") || word == QLatin1String("1:1"))
            total += oneToOneWithArguments(fields);
        else if (word == QLatin1String("onetomany") || word == QLatin1String("1:n"))
            total += oneToManyWithArguments(fields);
        else if (word == QLatin1String("manytoone") || word == QLatin1String("n:1"))
            total += manyToOneWithArguments(fields);
        else if (word == QLatin1String("manytomany") || word == QLatin1String("n:n") || word == QLatin1String("n:m"))
            total += manyToManyWithArguments(fields);
        else if (word == QLatin1String("fill") || word == QLatin1String("f"))
            total += fillTheGapsWithArguments(fields);
        // Progress counts finished lines, not time: a plan of four commands reports 0.25, 0.5,
        // 0.75 and 1.
        if (progress)
            progress(double(k + 1) / double(lines.size()));
    }
    return total;
}

} // namespace zn
