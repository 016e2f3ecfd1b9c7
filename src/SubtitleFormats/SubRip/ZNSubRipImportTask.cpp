/*
 * Turns a SubRip file into filmed and spoken lines in a new scene of the project. The text is
 * decoded, its format recognised, its cues parsed and their times checked before the character and
 * scene are made, so a refused file gets neither. taskMain() fills m_context, m_project, the
 * languages and the default character, and the helpers read these members, so they depend on its
 * order of steps. With m_detect on, parsing also chooses the language. Late cues are imported all
 * the same and only leave a warning.
 */
#include "SubtitleFormats/SubRip/ZNSubRipImportTask.h"

#include "GenericImport/ColumnTypeDetection/ZNLanguageIdentifier.h"
#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ZNFDXImportTask.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/ZNSubtitleFileKind.h"
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zn {

namespace {

constexpr double kShortestCue = 0.0016;

} // namespace

// Failing to open and failing to decode both return nullopt; only the log tells them apart, as
// taskMain() gives one message for both.
std::optional<QString> ZNSubRipImportTask::loadString()
{
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcSubtitleFormats) << "Cannot open" << m_url << file.errorString();
        return std::nullopt;
    }
    std::optional<QString> text = subRipTextFromBytes(file.readAll());
    if (!text)
        qCWarning(lcSubtitleFormats) << "File is not encoded with standard encoding (UTF-8 or CP1252)" << m_url;
    return text;
}

std::vector<ZNSubRipLine> ZNSubRipImportTask::subRipLinesFromString(const QString& text, ZNSubRipBadRow* badRow)
{
    // The zn:: prefix is needed because this method hides the free function of the same name. With
    // detection on, the callback collects text rows during the parse, and m_defaultLanguage is set
    // as a side effect; if no language is recognised, the project's default is used.
    if (!m_detect)
        return zn::subRipLinesFromString(text, {}, badRow);
    QStringList rows;
    std::vector<ZNSubRipLine> cues = zn::subRipLinesFromString(
        text, [&rows](const QString& row) { rows << row; }, badRow);
    const std::shared_ptr<const ZNLanguageIdentifier> identifier =
        m_identifier ? m_identifier : ZNLanguageIdentifier::standard();
    // Ties go to the language counted first, so the same file always gives the same language.
    QString code = ZNFDXImportTask::prominantLanguageCode(rows, *identifier);
    if (code.isEmpty())
        code = ZNLanguage::currentDefaultLanguageInContext(m_context)->code().value_or(QString());
    qCInfo(lcSubtitleFormats) << "Detected language" << code;
    m_defaultLanguage = ZNLanguage::languageWithCode(code, m_context);
    return cues;
}

bool ZNSubRipImportTask::taskMain()
{
    updateMessage(QStringLiteral("Importing SubRip File..."));
    updateProgress(0.0);
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    m_allLanguages = languagesByName(m_context);

    const std::optional<QString> text = loadString();
    if (!text) {
        setLastError(ZNError(kZNSubRipImportErrorCode, QStringLiteral("Failed to load string from the SubRip file.")));
        return false;
    }
    m_lateCueWarning.clear();
    // Files of other formats fail here: the message says which they look like.
    const ZNSubtitleFileKind kind = subtitleFileKindOfText(*text);
    // Returns false so that callers can return its result directly. The advice is joined as a new
    // sentence: a message that already ends in a full stop gets only a space.
    const auto refuse = [&](QString message) {
        if (kind != ZNSubtitleFileKind::SubRip && kind != ZNSubtitleFileKind::Unknown)
            message +=
                (message.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + subtitleFileKindAdvice(kind);
        setLastError(ZNError(kZNSubRipImportErrorCode, message));
        return false;
    };
    // Some WebVTT files read as SubRip by chance, their cue settings and voices as text: none is
    // taken, whatever its cues look like.
    if (kind == ZNSubtitleFileKind::WebVTT)
        return refuse(QStringLiteral("The file is not a SubRip file."));
    ZNSubRipBadRow badRow;
    const std::vector<ZNSubRipLine> cues = subRipLinesFromString(*text, &badRow);
    // A null row means that no bad row was reported. This is tested before the empty list so that
    // an unreadable time row is named, rather than reported as a file without lines.
    if (!badRow.row.isNull())
        return refuse(QStringLiteral("The time row at line %1 of the SubRip file cannot be read: %2")
                          .arg(badRow.lineNumber)
                          .arg(badRow.row));
    if (cues.empty())
        return refuse(QStringLiteral("No lines found in the SubRip file."));
    if (const ZNSubRipLine* late = firstCueOutOfReach(cues)) {
        setLastError(ZNError(kZNSubRipImportErrorCode,
                             QStringLiteral("The time row at line %1 of the SubRip file cannot be read: %2 --> %3 lies "
                                            "past any time a timecode can show")
                                 .arg(late->timeRowLine)
                                 .arg(late->timecodeIn.value_or(QString()), late->timecodeOut.value_or(QString()))));
        return false;
    }
    // Without a character name this step is skipped, and m_defaultCharacter stays as it was.
    if (m_characterName) {
        m_defaultCharacter = ZNCharacter::findOrCreateCharacterWithName(*m_characterName, m_context);
        if (!m_defaultCharacter) {
            setLastError(ZNError(kZNCharacterNotMadeErrorCode, QStringLiteral("Failed to create character.")));
            return false;
        }
    }
    m_currentScene =
        newSubtitleScene(m_context, m_project, QStringLiteral("%1 Scene 1").arg(QFileInfo(m_url).completeBaseName()));
    if (m_defaultCharacter)
        m_currentScene->addSceneCharacterOptionForCharacterIfRequired(m_defaultCharacter);

    // With detection on, m_defaultLanguage was already set during parsing and must not be replaced
    // here.
    if (!m_detect) {
        if (!m_defaultLanguageCode)
            m_defaultLanguageCode = ZNLanguage::currentDefaultLanguageInContext(m_context)->code().value_or(QString());
        m_defaultLanguage = ZNLanguage::languageWithCode(*m_defaultLanguageCode, m_context);
    }
    loadSubRipLines(cues);
    noteLateCues(cues);
    updateProgress(1.0);
    return !cancelled();
}

void ZNSubRipImportTask::noteLateCues(const std::vector<ZNSubRipLine>& cues)
{
    constexpr double kDay = 24 * 3600.0;
    const ZNSubRipLine* first = nullptr;
    qsizetype late = 0;
    for (const ZNSubRipLine& cue : cues) {
        // A start at exactly 24:00:00 counts as late, 23:59:59 does not. The first late cue in
        // file order is the one named.
        if (cue.timecodeIn && cue.inTime() >= kDay) {
            first = first ? first : &cue;
            ++late;
        }
    }
    if (!first)
        return;
    m_lateCueWarning =
        (late == 1
             ? QStringLiteral("1 line starts at or past 24:00:00, where a timecode day ends: ")
             : QStringLiteral("%1 lines start at or past 24:00:00, where a timecode day ends; the first, ").arg(late)) +
        QStringLiteral("at line %1 of the file, at %2. Check its time.")
            .arg(first->timeRowLine)
            .arg(*first->timecodeIn);
}

const ZNSubRipLine* ZNSubRipImportTask::firstCueOutOfReach(const std::vector<ZNSubRipLine>& cues) const
{
    // Hours have any number of digits in the file; the project's timecode counts frames in 64 bits.
    const double rate = std::ceil(double(m_project->timeCodeOption()->frameRate()));
    // The limit is the number of whole hours whose frames fit in 64 bits, less one hour of margin.
    // At 25 frames a second an hour has 90000 frames, which gives 102481911520607 hours. Rounding
    // the rate up, 23.976 to 24, keeps the limit on the low side, and the floor of 1 prevents a
    // division by zero.
    const double latest =
        double(std::numeric_limits<std::int64_t>::max() / std::int64_t(std::max(1.0, rate) * 3600) - 1) * 3600.0;
    for (const ZNSubRipLine& cue : cues) {
        if (!cue.timecodeIn)
            continue;
        const double in = cue.inTime();
        const double out = cue.outTime();
        // NaN needs the isfinite() test, as its comparison with latest would be false. The
        // returned pointer refers into the caller's vector and lives only as long as that does.
        if (!std::isfinite(in) || !std::isfinite(out) || std::abs(in) > latest || std::abs(out) > latest)
            return &cue;
    }
    return nullptr;
}

bool ZNSubRipImportTask::loadSubRipLines(const std::vector<ZNSubRipLine>& cues)
{
    for (std::size_t i = 0; i < cues.size(); ++i) {
        if (!loadSubRipLine(cues[i]))
            return false;
        if (i % 25 == 0)
            updateProgress(double(i + 1) / double(cues.size()));
    }
    return true;
}

bool ZNSubRipImportTask::loadSubRipLine(const ZNSubRipLine& cue)
{
    // SubRip has no timecode: its times are elapsed seconds, as every SubRip tool writes them.
    const double in = cue.inTime();
    double out = cue.outTime();
    // This also catches an end before the start: 5.0 to 4.0 becomes 5.0 to 5.0016, so the duration
    // below is positive.
    if (out <= in + kShortestCue) {
        qCInfo(lcSubtitleFormats, "The duration of SRT line '%s' is too short! Minimum duration will be used instead.",
               qUtf8Printable(cue.description()));
        out = in + kShortestCue;
    }
    const double duration = out - in;
    QStringList rows = cue.tagStrippedLines();
    // Joined, the cue is a single row and makes at most one line. With m_linePerRow, each row
    // makes its own line and the cue's time is shared out below.
    if (!m_linePerRow)
        rows = QStringList{rows.join(u' ')};
    // Measured before the prefixes go, so a cue whose prefixes were removed ends a little early.
    qsizetype total = 0;
    for (const QString& row : rows)
        total += row.trimmed().size();
    // A cue with only blank rows would otherwise divide zero by zero; its pieces come out with
    // zero length.
    total = std::max<qsizetype>(total, 1);

    double start = in;
    for (const QString& row : rows) {
        QString text = row.trimmed();
        if (m_removePrefix && m_prefix && !m_prefix->isEmpty() && text.startsWith(*m_prefix))
            text = text.mid(m_prefix->size());
        // Each row gets time in proportion to its characters. For a cue from 10 to 14 with rows of
        // 3 and 7 characters, the pieces are 1.2 and 2.8 seconds, starting at 10 and 11.2. If the
        // single row "- Yes" loses the prefix "- ", it keeps 3 of its 5 shares.
        const double piece = duration * double(text.size()) / double(total);
        ZNFilmedLine* line =
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(m_defaultCharacter, m_currentScene, start, text);
        if (line) {
            ZNSpokenLine::spokenLine(text, line, piece, m_defaultLanguage);
            line->updateSpokenLinesWithLanguageList(m_allLanguages);
        }
        // The start moves on even when no filmed line was made, so later rows keep their place in
        // the cue.
        start += piece;
    }
    return true;
}

} // namespace zn
