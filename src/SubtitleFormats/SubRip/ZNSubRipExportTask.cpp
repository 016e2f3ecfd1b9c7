/*
 * Writes one language's spoken lines for the chosen characters as SubRip cues. taskMain() gathers
 * the lines in script order, then calls collectedSpokenLinesfrom() repeatedly; the shared index
 * moves on by the lines each cue took, until none are left. Each group becomes one cue with its
 * own time span and rows, and the bytes are written in one go at the end. If no line matches, the
 * file is still written, from an empty cue list.
 */
#include "SubtitleFormats/SubRip/ZNSubRipExportTask.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "SubtitleFormats/SubRip/ZNSubRipLine.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"

#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace zn {

namespace {

// A row per line of the text; empty rows would end the cue for every reader.
QStringList cueRowsOf(const QString& text)
{
    // A run of line ends counts as one separator, so "A\r\n\r\nB" gives the rows A and B. Text
    // made only of line ends gives the single row "*".
    static const QRegularExpression lineEnds(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    QStringList rows = text.split(lineEnds, Qt::SkipEmptyParts);
    return rows.isEmpty() ? QStringList{QStringLiteral("*")} : rows;
}

} // namespace

std::vector<ZNSpokenLine*> ZNSubRipExportTask::collectedSpokenLinesfrom(const std::vector<ZNSpokenLine*>& lines,
                                                                        std::size_t* index) const
{
    std::size_t& i = *index;
    if (i >= lines.size()) {
        i = lines.size();
        return {};
    }
    std::vector<ZNSpokenLine*> cue{lines[i]};
    if (m_combine) {
        // The lines come in script order: a later scene may start before this line (two scripts
        // over one picture). Such a line begins a cue of its own rather than stretching this
        // cue back over the time before it.
        const double first = lines[i]->startTime();
        const double window = std::max(first + m_minimumDuration, lines[i]->end().value_or(first));
        for (std::size_t next = i + 1; next < lines.size(); ++next) {
            const double start = lines[next]->startTime();
            if (start < first || start > window)
                break;
            cue.push_back(lines[next]);
        }
    }
    i += cue.size();
    return cue;
}

bool ZNSubRipExportTask::taskMain()
{
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    if (!project)
        return false;
    if (!m_languageCode)
        m_languageCode = ZNLanguage::currentDefaultLanguageInContext(context)->code().value_or(QString());
    ZNLanguage* language = ZNLanguage::exitingLanguageWithCode(*m_languageCode, context);
    if (!language) {
        qCWarning(lcSubtitleFormats) << "No language found" << *m_languageCode;
        setLastError(ZNError(kZNSubRipExportErrorCode, QStringLiteral("No language found")));
        return false;
    }
    std::vector<ZNSpokenLine*> lines;
    for (ZNFilmedLine* filmed : project->sortedFilmedLines()) {
        const ZNCharacter* character = filmed->character();
        // Characters are matched by object id, since the lines here come from the task's own child
        // context. A line without a character is left out, and an empty m_characters leaves out
        // every line.
        if (!character ||
            std::find(m_characters.begin(), m_characters.end(), character->objectId()) == m_characters.end())
            continue;
        if (ZNSpokenLine* spoken = filmed->spokenLineInLanguage(language))
            lines.push_back(spoken);
    }
    updateProgress(0.1);
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    std::vector<ZNSubRipCue> cues;
    std::size_t index = 0;
    std::size_t reportMark = 20;
    while (index < lines.size()) {
        const std::vector<ZNSpokenLine*> lineCue = collectedSpokenLinesfrom(lines, &index);
        ZNSubRipCue& cue = cues.emplace_back();
        cue.start = lineCue.front()->startTime();
        // A missing end counts as the start for the first line and changes nothing for later ones.
        // Lines at 10 to 11 and 10.5 to 12.5 give a cue from 10 to 12.5. The minimum duration is
        // applied last, to the whole cue.
        cue.end = lineCue.front()->end().value_or(cue.start);
        for (const ZNSpokenLine* spoken : lineCue) {
            cue.start = std::min(cue.start, spoken->startTime());
            cue.end = std::max(cue.end, spoken->end().value_or(cue.end));
        }
        if (m_minimumDuration > cue.end - cue.start)
            cue.end = cue.start + m_minimumDuration;
        if (lineCue.size() == 1) {
            cue.rows = cueRowsOf(helper.htmlStringFromAttributedString(lineCue.front()->visibleText()));
        } else {
            // Combined lines use the plain script text, not the HTML form a single line gets. The
            // prefix goes on every row: "- " with a two-row line gives two prefixed rows.
            const QString prefix = m_prefix.value_or(QString());
            for (const ZNSpokenLine* spoken : lineCue) {
                const QString text = spoken->scriptText();
                for (const QString& row : cueRowsOf(text.isEmpty() ? QStringLiteral("*") : text))
                    cue.rows << prefix + row;
            }
        }
        // Progress stays between 0.1 and 0.9 here: 20 of 100 lines done gives 0.26.
        if (index >= reportMark) {
            updateProgress(double(index) / double(lines.size()) * 0.8 + 0.1);
            reportMark += 20;
        }
    }
    updateProgress(0.9);
    const QByteArray bytes = subRipBytesFromCues(cues);
    // The previous file stays whole until the new one is complete.
    QSaveFile file(m_url);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lcSubtitleFormats) << "Failed to write" << m_url << file.errorString();
        setLastError(ZNError(kZNSubRipExportErrorCode,
                             QStringLiteral("The file “%1” could not be written: %2").arg(m_url, file.errorString())));
        return false;
    }
    updateProgress(1.0);
    return true;
}

} // namespace zn
