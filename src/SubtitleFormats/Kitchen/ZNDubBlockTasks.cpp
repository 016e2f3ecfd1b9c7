/*
 * Reads and writes scripts made of text blocks, each a DUB, SUB or CAP header with two timecodes
 * followed by its lines of text. The import reads the whole file, splits it into lines and calls
 * loadNextLine once per block; the calls share m_lineIndex, which each leaves at the next header
 * or at the end. The first block that reads well also creates the scene all blocks go into. The
 * export goes the other way: it collects the spoken lines of one language, formats each as a DUB
 * or SUB block and writes the whole text in one go.
 */
#include "SubtitleFormats/Kitchen/ZNDubBlockTasks.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>

#include <cmath>

namespace zn {

namespace {

ZNError dubError(const QString& message)
{
    return ZNError(QString::fromLatin1(kZNDubBlockErrorDomain), kZNDubBlockErrorCode, message);
}

std::optional<QString> readUtf8(const QString& path, ZNError* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qCInfo(lcSubtitleFormats, "Failed to load file from %s", qPrintable(path));
        fail(error, ZNError(kZNDubBlockErrorCode, file.errorString()));
        return std::nullopt;
    }
    // Invalid bytes would otherwise turn into replacement characters unnoticed, so hasError is
    // asked after decoding. The decoder also drops a leading byte order mark, which would keep the
    // first line from being seen as a header.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    if (decoder.hasError()) {
        fail(error, dubError(QStringLiteral("The file is not UTF-8 text.")));
        return std::nullopt;
    }
    return text;
}

// Every newline character ends a line; CR LF is one line end, as the files written on Windows
// have it, so that it leaves no empty line (a blank more in the text) between its two.
QStringList splitLines(const QString& text)
{
    // Alternatives are tried from left to right, so CR LF has to stand before the class; after it,
    // the pair would be split twice.
    static const QRegularExpression newline(
        QStringLiteral("\\r\\n|[\\n\\r\\x{2028}\\x{2029}\\x{0085}\\x{000B}\\x{000C}]"));
    return text.split(newline);
}

// The kind is a word of its own: a text line in capitals that begins CAPTAIN, DUBBED or SUBWAY is
// text.
bool isHeader(const QString& trimmed)
{
    if (!trimmed.startsWith(QLatin1String("DUB")) && !trimmed.startsWith(QLatin1String("SUB")) &&
        !trimmed.startsWith(QLatin1String("CAP")))
        return false;
    // The size is tested first because [3] needs a fourth character. "DUB[0" passes on its
    // bracket, "DUBBED" fails on its second B, and a bare "DUB" counts as a header.
    return trimmed.size() == 3 || !trimmed[3].isLetterOrNumber();
}

// Off screen when the fields before the times hold the flag F ("DUB[0 F 10:00:01:00>...").
bool isOffScreen(const QString& header, qsizetype timesAt)
{
    // In "DUB[0 F 10:00:01:00>..." the bracket is at 3 and the times at 8, so the four characters
    // "0 F " between them give the fields "0" and "F". F must be a whole field, in capitals.
    const qsizetype open = header.indexOf(u'[');
    if (open < 0 || open > timesAt)
        return false;
    const QStringList fields = header.mid(open + 1, timesAt - open - 1).split(u' ', Qt::SkipEmptyParts);
    return fields.contains(QStringLiteral("F"));
}

} // namespace

bool znContainsDubBlocks(const QString& path, ZNError* error)
{
    const std::optional<QString> text = readUtf8(path, error);
    if (!text)
        return false;
    // Stricter than isHeader: the bracket must follow the kind at once, and a timecode must stand
    // right before a "]".
    static const QRegularExpression header(
        QStringLiteral("^(DUB|SUB|CAP)\\[.*[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]\\]"));
    for (const QString& line : splitLines(*text)) {
        const QString trimmed = line.trimmed();
        // The first line that isn't blank decides. A false for other content leaves error as it
        // was; only a failed read sets it.
        if (!trimmed.isEmpty())
            return header.match(trimmed).hasMatch();
    }
    return false;
}

bool ZNImportDubBlocksTask::taskMain()
{
    updateMessage(QStringLiteral("Loading..."));
    ZNError error;
    const std::optional<QString> text = readUtf8(m_url, &error);
    if (!text) {
        setLastError(error);
        return false;
    }
    m_lines = splitLines(*text);
    // Split, an empty file still gives one empty line: a file of nothing but blanks is empty,
    // not a block script with its headers damaged.
    if (text->trimmed().isEmpty()) {
        setLastError(dubError(QStringLiteral("Empty file")));
        return false;
    }
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    m_project->needsToReloadTimeCodeOption();
    m_timecode = m_project->timeCodeOption();
    m_lineIndex = 0;
    m_scene = nullptr;
    updateMessage(QStringLiteral("Importing lines..."));
    updateProgress(0.1);
    while (!cancelled()) {
        if (!loadNextLine())
            return false;
        updateProgressWithItemIndexReportInterval(m_lineIndex, m_lines.size(), 1.0, 0.1, 5);
        if (m_lineIndex >= m_lines.size())
            break;
    }
    return !cancelled();
}

// Reads one block and makes its line. Given a header, "Hello", "there", an empty line and a second
// header, it stops at the second header with the text "Hello there". Times, name and text are all
// gathered before anything is created, so a block with a bad timecode adds no character, scene or
// line.
bool ZNImportDubBlocksTask::loadNextLine()
{
    static const QRegularExpression timing(
        QStringLiteral("[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]>[0-9][0-9]:[0-9][0-9]:[0-9][0-9]:[0-9][0-9]"));
    QString character = QStringLiteral("No Name");
    QStringList pieces;
    bool headerSeen = false;
    QString tcIn;
    QString tcOut;
    qsizetype headerLine = 0;
    bool offScreen = false;
    while (m_lineIndex < m_lines.size()) {
        const QString line = m_lines[m_lineIndex].trimmed();
        if (isHeader(line)) {
            // Stops without moving m_lineIndex, so the next call starts on this header.
            if (headerSeen)
                break;
            const QRegularExpressionMatch match = timing.match(line);
            if (!match.hasMatch()) {
                setLastError(
                    dubError(QStringLiteral("No timecode found at line %1: %2").arg(m_lineIndex + 1).arg(line)));
                return false;
            }
            offScreen = line.startsWith(QLatin1String("DUB")) && isOffScreen(line, match.capturedStart(0));
            // The pattern allows exactly one ">", so there are always two parts.
            const QStringList times = match.captured(0).split(u'>');
            tcIn = times[0];
            tcOut = times[1];
            // A SUB block names no one after its "]": its line goes to the default character, as a
            // header without a bracket does, rather than to a character without a name.
            const qsizetype bracket = line.indexOf(u']');
            const QString named = bracket >= 0 ? line.mid(bracket + 1).trimmed() : QString();
            if (!named.isEmpty())
                character = named;
            else
                qCInfo(lcSubtitleFormats, "No character found in DUB %s", qPrintable(line));
            headerLine = m_lineIndex + 1;
            headerSeen = true;
        } else {
            pieces << line;
        }
        ++m_lineIndex;
    }
    const QString text = pieces.join(u' ').trimmed();
    // Only the first call can get here, since later ones start on a header.
    if (!headerSeen) {
        setLastError(dubError(QStringLiteral("Corrupted DUB file")));
        return false;
    }
    double times[2] = {0.0, 0.0};
    const QString texts[2] = {tcIn, tcOut};
    for (int i = 0; i < 2; ++i) {
        const Expected<double> time = m_timecode->timeCodeStringToTimeInterval(texts[i]);
        if (!time || !std::isfinite(*time)) {
            setLastError(dubError(QStringLiteral("Invalid timecode %1 found at line %2. You can change the project "
                                                 "frame rate and try again. Current frame rate is %3")
                                      .arg(texts[i])
                                      .arg(headerLine)
                                      .arg(double(m_timecode->frameRate()), 0, 'f', 6)));
            return false;
        }
        times[i] = *time;
    }
    ZNCharacter* who = ZNCharacter::findOrCreateCharacterWithName(character, m_context);
    if (!m_scene) {
        m_language = importLanguage(m_context, QString());
        m_scene = newSubtitleScene(m_context, m_project, QStringLiteral("Generated scene"));
        // The scene starts at the whole hour of its first line.
        const double hour = m_timecode->oneHourInSeconds();
        // If an hour is 3600 seconds and the first line starts at 36001, floor(36001 / 3600) is 10
        // and the scene starts at 36000.
        m_scene->setStart(hour > 0.0 ? std::floor(times[0] / hour) * hour : 0.0);
        m_allLanguages = languagesByName(m_context);
    }
    if (who)
        m_scene->addSceneCharacterOptionForCharacterIfRequired(who);
    ZNFilmedLine* filmed = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(who, m_scene, times[0], text);
    // A line that couldn't be made is skipped, and true lets the import go on with the next block.
    if (!filmed)
        return true;
    ZNSpokenLine* spoken = ZNSpokenLine::spokenLine(text, filmed, times[1] - times[0], m_language);
    if (spoken && offScreen)
        spoken->setOnScreenOption(QStringLiteral("OFF"));
    filmed->updateSpokenLinesWithLanguageList(m_allLanguages);
    return true;
}

QString ZNExportDubBlocksTask::stringForDubBlockOfLine(ZNSpokenLine* line) const
{
    const QString option = line->onScreenOption().value_or(QString()).trimmed();
    // No option means on screen, as does any text with "ON" in it, in either case. "OFF" has none
    // and is written as F, which the import turns back into "OFF".
    const bool onScreen = option.isEmpty() || option.toUpper().contains(QLatin1String("ON"));
    ZNFilmedLine* filmed = line->filmedLine();
    ZNCharacter* character = filmed ? filmed->character() : nullptr;
    // One arg call with all the values fills the places in a single pass, so a "%1" inside a name
    // or text stays as it is. Line breaks become blanks to keep the text on one line.
    return QStringLiteral("DUB[0 %1%2>%3] %4\n%5\n\n")
        .arg(onScreen ? QStringLiteral("N ") : QStringLiteral("F "), line->startTimeCode(), line->endTimeCode(),
             character ? character->name().value_or(QString()) : QString(), line->scriptText().replace(u'\n', u' '));
}

QString ZNExportDubBlocksTask::stringForSubBlockOfLine(ZNSpokenLine* line) const
{
    // The position goes in first, by itself; being a number it can't bring in a new place marker
    // for the second call.
    return QStringLiteral("SUB[%1 %2 %3>%4]\n%5\n\n")
        .arg(m_position)
        .arg(m_typespace, line->startTimeCode(), line->endTimeCode(), line->scriptText().replace(u'\n', u' '));
}

bool ZNExportDubBlocksTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    if (!project)
        return false;
    ZNLanguage* language = m_languageCode.isEmpty() ? ZNLanguage::currentDefaultLanguageInContext(context)
                                                    : ZNLanguage::exitingLanguageWithCode(m_languageCode, context);
    if (!language) {
        setLastError(dubError(QStringLiteral("No language found")));
        return false;
    }
    updateMessage(QStringLiteral("Exporting %1 ...").arg(QFileInfo(m_url).fileName()));
    std::vector<ZNSpokenLine*> lines;
    // Lines with nothing spoken in the chosen language get no block.
    for (ZNFilmedLine* filmed : project->sortedFilmedLinesWithoutFiltering())
        if (ZNSpokenLine* spoken = filmed->spokenLineInLanguage(language))
            lines.push_back(spoken);
    QString text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += m_forDUB ? stringForDubBlockOfLine(lines[i]) : stringForSubBlockOfLine(lines[i]);
        updateProgressWithItemIndexReportInterval(qint64(i), qint64(lines.size()), 0.9, 0.0, 4);
    }
    // A failed write keeps the file that was there.
    QSaveFile file(m_url);
    const QByteArray bytes = text.toUtf8();
    // The order matters: commit puts the new file in place of the old one and is reached only if
    // opening worked and every byte was written.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        setLastError(ZNError(kZNDubBlockErrorCode, file.errorString()));
        return false;
    }
    updateProgress(1.0);
    return true;
}

} // namespace zn
