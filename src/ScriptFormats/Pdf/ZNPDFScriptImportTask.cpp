/*
 * Runs the PDF import or export as a background task. taskMain opens the PDF, has a session build
 * the scenes, then sends each one either to rows of text or to objects in the child context. Both
 * ways go through walkGroups, which alone moves m_currentTime on within and between scenes, so a
 * table shows the same times an import would give. Rows gather in m_csvRows and reach the disk
 * only after the last scene.
 */
#include "ScriptFormats/Pdf/ZNPDFScriptImportTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/Pdf/ZNPDFPopplerDocument.h"
#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"
#include "ScriptFormats/ScriptFormatsLog.h"
#include "ScriptFormats/ZNCSVExportTask.h"
#include "ScriptFormats/ZNScriptExportTask.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <xlsxwriter.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zn {

namespace {

// Seconds a speech takes per UTF-16 code unit of its text, and the least a group takes.
constexpr double kSecondsPerUnit = 0.0016 * 5;
// One unit takes 0.008 seconds, so the minimum holds for speeches of up to 12 units; 13 units
// already take 0.104 seconds.
constexpr double kMinimumGroupDuration = 0.1;
constexpr double kGapAfterGroup = 0.75;
// Added on top of the last group's gap: 1.75 seconds lie between the end of a scene's last group
// and the next scene.
constexpr double kGapAfterScene = 1.0;
constexpr double kGapAfterEmptyScene = 1.2;

QString sceneLabel(const ZNPDFScriptScene& scene, std::size_t number)
{
    // Gives "S3 KITCHEN" for the third scene. The name is filled in last, so a percent sign and
    // digit inside it are left alone.
    return QStringLiteral("S%1 %2").arg(number).arg(scene.name.isEmpty() ? QStringLiteral("No name") : scene.name);
}

// Words to say: a page or scene number taken for dialogue has none.
bool hasDialogue(const std::vector<std::shared_ptr<ZNPDFScriptScene>>& scenes)
{
    for (const auto& scene : scenes)
        for (const ZNPDFScriptLineGroup& group : scene->sortedLines())
            for (const auto& speech : group) {
                const QString text = speech->scriptLine();
                // A single letter anywhere is enough; a speech reading "12." does not count.
                if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); }))
                    return true;
            }
    return false;
}

} // namespace

ZNPDFScriptImportTask::~ZNPDFScriptImportTask() = default;

QStringList ZNPDFScriptImportTask::csvHeader()
{
    return {QStringLiteral("SCENE"), QStringLiteral("CHARACTER"), QStringLiteral("START TIME"),
            QStringLiteral("END TIME"), QStringLiteral("SCRIPT")};
}

// Returns false in every case, so a caller can log, store the error and leave with one return
// statement.
bool ZNPDFScriptImportTask::fail(int code, const QString& message)
{
    qCWarning(lcScriptFormats) << "PDF import failed:" << message;
    setLastError(ZNError(code, message));
    return false;
}

bool ZNPDFScriptImportTask::taskMain()
{
    const bool exporting = m_exportAsCSV || m_exportAsXLSX;
    m_csvRows.clear();
    if (exporting)
        m_csvRows.push_back(csvHeader());
    ObjectContext* context = childManagedObjectContext();
    m_project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    if (!m_project)
        return false;
    m_timecodeOption = m_project->timeCodeOption();

    auto document = ZNPDFPopplerDocument::open(m_pdfFileURL);
    if (!document) {
        setLastError(document.error());
        return false;
    }
    updateMessage(QCoreApplication::translate("ZNPDFScriptImportTask", "Analysing PDF script..."));
    updateProgress(0);
    // The session keeps a plain pointer to the document, which therefore has to stay open in this
    // function for as long as the session is used.
    ZNPDFScriptImportSession session(document->get());
    session.progressReporter = [this](double value) { updateProgress(value); };
    session.minProgress = 0;
    session.maxProgress = 0.2;
    // The task counts pages from 1 and the session from 0: pages 1 to 3 become 0 to 2. A last page
    // of -1 becomes -2, which is still negative and so still means the document's last page.
    session.firstImportPageIndex = m_fromPage - 1;
    session.lastImportPageIndex = m_toPage - 1;
    session.startAnalysis();
    updateProgress(0.2);
    const std::vector<std::shared_ptr<ZNPDFScriptScene>> scenes = session.pdfScenes();
    updateProgress(0.4);
    m_currentTime = m_project->masterStartOffsetTime();
    // This check and the next come before the first object is inserted, so a refused PDF adds
    // nothing to the project.
    if (scenes.empty())
        return fail(kZNPDFImportFailedCode, QStringLiteral("Failed to import PDF file. No scenes found!"));
    // Scenes of speeches without a word of dialogue (a cue taken for a heading, plain text in one
    // column) would fill the project with empty lines and invented characters.
    if (!exporting && !hasDialogue(scenes)) {
        // The open end is turned into a real page number for the message: from page 12 of a
        // 12-page document it reads "page 12".
        const int last = m_toPage < 0 ? document->get()->pageCount() : m_toPage;
        const QString pages = m_fromPage == last ? QStringLiteral("page %1").arg(last)
                                                 : QStringLiteral("pages %1 to %2").arg(m_fromPage).arg(last);
        return fail(kZNPDFImportFailedCode,
                    QStringLiteral("Failed to import PDF file. No dialogue found on %1: the import reads the lines "
                                   "a screenplay indents under a character's name.")
                        .arg(pages));
    }

    m_allLanguages = ZNLanguage::allProjectLanguagesInContext(context);
    m_defaultLanguage = ZNLanguage::currentDefaultLanguageInContext(context);
    updateMessage(QCoreApplication::translate("ZNPDFScriptImportTask", "Import scenes..."));
    const double count = double(scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        // Reading took the bar to 0.4, and the scenes share the other 0.6 evenly: the second of
        // three runs from 0.6 to 0.8.
        const double lo = 0.4 + 0.6 * double(i) / count;
        const double hi = 0.4 + 0.6 * double(i + 1) / count;
        updateProgress(lo);
        if (exporting)
            fillCSVRowFromPDFScene(*scenes[i], i + 1, lo, hi);
        else
            importSceneFromPDFScene(*scenes[i], lo, hi);
    }
    if (m_exportAsCSV && !writeCSV())
        return false;
    if (m_exportAsXLSX)
        return writeXLSX();
    updateProgress(1);
    return !cancelled();
}

template <class Visit>
void ZNPDFScriptImportTask::walkGroups(const ZNPDFScriptScene& scene, double lo, double hi, Visit visit)
{
    const std::vector<ZNPDFScriptLineGroup>& groups = scene.sortedLines();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // A group lasts as long as its longest speech, since its speakers talk at the same time.
        // With speeches of 200 and 50 units it lasts 1.6 seconds; starting at 10, it makes the
        // next group start at 12.35.
        double duration = kMinimumGroupDuration;
        for (const auto& speech : groups[g])
            duration = std::max(duration, double(speech->scriptLine().size()) * kSecondsPerUnit);
        visit(groups[g], m_currentTime, duration);
        m_currentTime += duration + kGapAfterGroup;
        updateProgressWithItemIndexReportInterval(qint64(g), qint64(groups.size()), hi, lo, 16);
    }
    // A scene without groups still takes time, so two headings in a row get different starts.
    m_currentTime += groups.empty() ? kGapAfterEmptyScene : kGapAfterScene;
}

void ZNPDFScriptImportTask::fillCSVRowFromPDFScene(const ZNPDFScriptScene& scene, std::size_t sceneNumber, double lo,
                                                   double hi)
{
    const QString label = sceneLabel(scene, sceneNumber);
    // The heading row has a start time but no character, end or text. It is added before the walk,
    // which moves m_currentTime past the scene's start. Each row has five cells, in the order of
    // csvHeader.
    m_csvRows.push_back(
        {label, QString(), m_timecodeOption->timeCodeStringFromTimeInterval(m_currentTime), QString(), QString()});
    walkGroups(scene, lo, hi, [&](const ZNPDFScriptLineGroup& group, double start, double duration) {
        const QString startText = m_timecodeOption->timeCodeStringFromTimeInterval(start);
        const QString endText = m_timecodeOption->timeCodeStringFromTimeInterval(start + duration);
        for (const auto& speech : group)
            m_csvRows.push_back({label, speech->characterName, startText, endText, speech->scriptLine()});
    });
}

void ZNPDFScriptImportTask::importSceneFromPDFScene(const ZNPDFScriptScene& pdfScene, double lo, double hi)
{
    ObjectContext* context = childManagedObjectContext();
    auto* scene = context->insert<ZNScene>();
    scene->setProject(m_project);
    scene->setName(pdfScene.name);
    scene->setScriptText(pdfScene.name);
    // Has to be read before walkGroups, which advances m_currentTime as it goes.
    scene->setStart(m_currentTime);
    walkGroups(pdfScene, lo, hi, [&](const ZNPDFScriptLineGroup& group, double start, double duration) {
        for (const auto& speech : group) {
            // The character comes first, because this call also ties it to the scene the filmed
            // line is made for.
            ZNCharacter* character = characterFromPDFScriptLine(*speech, scene);
            const QString text = speech->scriptLine();
            ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, text);
            // Skipping a speech does not shift the others: walkGroups moves the time on by the
            // group's length whatever happens in here.
            if (!line)
                continue;
            // The filmed line starts without spoken lines, so its text is added in the default
            // language before the list of all project languages is applied.
            ZNSpokenLine::spokenLine(text, line, duration, m_defaultLanguage);
            line->updateSpokenLinesWithLanguageList(m_allLanguages);
        }
    });
}

ZNCharacter* ZNPDFScriptImportTask::characterFromPDFScriptLine(const ZNPDFScriptLine& line, ZNScene* scene)
{
    ObjectContext* context = childManagedObjectContext();
    ZNCharacter* character = ZNCharacter::findOrCreateCharacterWithName(line.characterName, context);
    const std::vector<ZNSceneCharacterOption*> options = scene->characterOption();
    // Looks for an existing link between scene and character, so someone who speaks five times in
    // a scene is linked to it once.
    const bool present = std::any_of(options.begin(), options.end(), [character](const ZNSceneCharacterOption* option) {
        return option->character() == character;
    });
    if (!present) {
        auto* option = context->insert<ZNSceneCharacterOption>();
        option->setScene(scene);
        option->setCharacter(character);
    }
    return character;
}

QString ZNPDFScriptImportTask::csvText(const std::vector<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        // Commas go between fields only, and every row ends in a line break, the last one too: the
        // fields A and B give "A,B" and a break.
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            OutputPlainOrEscapedString(text, row[i]);
        }
        text += u'\n';
    }
    return text;
}

bool ZNPDFScriptImportTask::writeCSV()
{
    const QByteArray bytes = csvText(m_csvRows).toUtf8();
    QSaveFile file(m_exportCSVFileURL);
    // The count is compared with the UTF-8 size, not the number of characters. QSaveFile replaces
    // the destination only on commit, so a failure at any of the three steps leaves an earlier
    // file there as it was.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit())
        return true;
    return fail(kZNScriptExportWriteFailedCode, QStringLiteral("The file “%1” could not be written: %2")
                                                    .arg(QFileInfo(m_exportCSVFileURL).fileName(), file.errorString()));
}

// Builds the workbook from the same rows as the CSV, the header being row 0. Every cell is written
// as text, times included.
bool ZNPDFScriptImportTask::writeXLSX()
{
    const QFileInfo destination(m_exportCSVFileURL);
    auto failed = [this, &destination](const QString& reason) {
        return fail(kZNWorkbookFailedCode,
                    QStringLiteral("The workbook “%1” could not be written: %2").arg(destination.fileName(), reason));
    };
    // The workbook goes to a temporary file beside the destination, which it replaces whole.
    QTemporaryFile temporary(destination.absolutePath() + QStringLiteral("/.") + destination.fileName() +
                             QStringLiteral(".XXXXXX"));
    if (!temporary.open())
        return failed(temporary.errorString());
    const QByteArray temporaryPath = QFile::encodeName(temporary.fileName());
    // Opening was needed to create the file and settle its name; the library then writes to it by
    // path. The object stays in scope, and by default removes what is left under that name at the
    // end.
    temporary.close();
    lxw_workbook* workbook = workbook_new(temporaryPath.constData());
    if (!workbook)
        return failed(QStringLiteral("the workbook could not be created"));
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_format* top = workbook_add_format(workbook);
    format_set_align(top, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* wrap = workbook_add_format(workbook);
    format_set_text_wrap(wrap);
    format_set_align(wrap, LXW_ALIGN_VERTICAL_TOP);

    lxw_error first = LXW_NO_ERROR;
    // Keeps the first error and lets the calls after it run, so a later success cannot hide it.
    // One refused cell thus fails the whole export.
    auto check = [&first](lxw_error error) {
        if (first == LXW_NO_ERROR)
            first = error;
    };
    // The widths follow csvHeader: scene and script are wide and wrapped, character and times
    // narrow. Cells are written below without a format of their own and take their column's.
    check(worksheet_set_column(sheet, 0, 0, 50, wrap));
    check(worksheet_set_column(sheet, 1, 3, 12, top));
    check(worksheet_set_column(sheet, 4, 4, 50, wrap));
    for (std::size_t r = 0; r < m_csvRows.size(); ++r)
        for (qsizetype c = 0; c < m_csvRows[r].size(); ++c)
            check(worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), m_csvRows[r][c].toUtf8().constData(),
                                         nullptr));
    // Closing writes the file; it also frees the workbook after a failed write.
    const lxw_error closed = workbook_close(workbook);
    // An earlier error is reported ahead of the one from closing, as it is nearer the cause.
    const lxw_error error = first != LXW_NO_ERROR ? first : closed;
    if (error != LXW_NO_ERROR) {
        QFile::remove(temporary.fileName());
        return failed(QString::fromUtf8(lxw_strerror(error)));
    }
    // Both paths are in the same folder, so the rename need not cross file systems.
    if (std::rename(temporaryPath.constData(), QFile::encodeName(destination.absoluteFilePath()).constData()) != 0) {
        // The reason is read before the temporary file is removed, since that call may change
        // errno.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary.fileName());
        return failed(reason);
    }
    updateProgress(1);
    return true;
}

} // namespace zn
