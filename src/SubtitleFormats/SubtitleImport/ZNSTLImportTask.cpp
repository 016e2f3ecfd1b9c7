/*
 * Imports an EBU STL file as a background task: it reads the blocks, gathers them into lines and
 * adds each line to the scene of its group. The work happens in a child object context, whose
 * project, character and languages are looked up once and kept in members for addLine() and
 * sceneForGroupNumber(). Timecodes are turned into seconds at the file's own rate, not the
 * project's. A time that cannot be read stops the import with an error that names the block.
 */
#include "SubtitleFormats/SubtitleImport/ZNSTLImportTask.h"

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "ScriptFormats/ZNImportedFrameRate.h"
#include "SubtitleFormats/SubtitleFormatsLog.h"
#include "SubtitleFormats/ZNSubtitleImportSupport.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace zn {

// Everything that can be refused about the file as a whole is checked before the object context is
// made, so a bad file fails without touching the model.
bool ZNSTLImportTask::taskMain()
{
    QFile file(m_url);
    if (!file.open(QIODevice::ReadOnly)) {
        setLastError(ZNError(kZNSTLImportErrorCode, QStringLiteral("Not a valid STL file")));
        return false;
    }
    // The blocks in stl are views into this array, so it has to live until gatherSTLLines() has
    // copied their text.
    const QByteArray data = file.readAll();
    ZNError error;
    const std::optional<ZNSTLFile> stl = ZNSTLFile::read(data, &error);
    // Without a general block there is no code page to read the text by: nothing to import.
    const std::optional<ZNSubtitleMetadata> own = ZNSubtitleMetadata::metadataFromSTLData(data);
    // Here read() succeeded and left error empty, so the message is set by hand. If read() failed,
    // its own error is kept.
    if (stl && !own)
        error = ZNError(kZNSTLImportErrorCode, QStringLiteral("Not a valid STL file"));
    if (!stl || !own) {
        setLastError(error);
        return false;
    }
    m_context = childManagedObjectContext();
    m_project = m_context ? ZNProject::projectInManagedObjectContext(m_context) : nullptr;
    if (!m_project)
        return false;
    // Pulled as the project is: the file's labels name the picture the project plays.
    const std::shared_ptr<ZNTimeCodeOption> project = m_project->timeCodeOption();
    // A rate set on the task wins over the one in the file's general block.
    const ZNFramesPerSecondOption rate = m_fileFramerate.value_or(own->framesPerSecondOption());
    m_fileTimecodeOption = std::make_shared<ZNTimeCodeOption>(rate.frameRate(), rate.dropFrames());
    m_fileTimecodeOption->setPullUp(project->pullUp());
    m_fileTimecodeOption->setPullDown(project->pullDown());
    m_readAtOtherRate = !ZNImportedFrameRate::countAlike(rate, m_project->framerateOption());
    // The notice and the scene map belong to one run. Scenes left from an earlier one would be
    // found again by their group number.
    m_otherRateNotice.clear();
    m_scenes.clear();
    m_defLanguage = importLanguage(m_context, m_defaultLanguageCode);
    m_defCharacter = ZNCharacter::findOrCreateCharacterWithName(m_defaultCharacterName, m_context);
    m_allLanguages = languagesByName(m_context);
    updateProgress(0.1);

    const std::vector<ZNSTLTemporalLine> lines = gatherSTLLines(*stl, *own);
    updateProgress(0.5);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line with a bad timecode ends the import; the lines after it are not tried.
        if (!addLine(lines[i], sceneForGroupNumber(lines[i].sceneNumber)))
            return false;
        updateProgressWithItemIndexReportInterval(qint64(i), qint64(lines.size()), 1.0, 0.5, 20);
    }
    updateProgress(1.0);
    // A cancelled task reports failure even if the loop has reached its end.
    return !cancelled();
}

// Makes the scene at the first line of a group and finds it in m_scenes for the later ones, so
// scenes are created in the order in which groups first appear, and a group without lines gets
// none.
ZNScene* ZNSTLImportTask::sceneForGroupNumber(int group)
{
    if (ZNScene* scene = m_scenes.value(group))
        return scene;
    const QString title = m_metadata && m_metadata->title ? m_metadata->title->trimmed() : QString();
    // A missing or blank title falls back to the file name without its last suffix. Groups count
    // from 0 but scenes are named from 1, so group 0 of "Pilot.stl" becomes "Pilot Scene 1".
    const QString base = title.isEmpty() ? QFileInfo(m_url).completeBaseName() : title;
    ZNScene* scene = newSubtitleScene(m_context, m_project, QStringLiteral("%1 Scene %2").arg(base).arg(group + 1));
    if (m_defCharacter)
        scene->addSceneCharacterOptionForCharacterIfRequired(m_defCharacter);
    m_scenes.insert(group, scene);
    return scene;
}

// Returns false only for a timecode that cannot be read, which makes taskMain() give up. A line
// that yields no filmed line is passed over and counts as success.
bool ZNSTLImportTask::addLine(const ZNSTLTemporalLine& line, ZNScene* scene)
{
    const QString tcIn = line.tcIn();
    const QString tcOut = line.tcOut();
    const Expected<double> start = m_fileTimecodeOption->timeCodeStringToTimeInterval(tcIn);
    const Expected<double> end = m_fileTimecodeOption->timeCodeStringToTimeInterval(tcOut);
    if (!start || !end || !std::isfinite(*start) || !std::isfinite(*end)) {
        // When both times are bad the time in is the one reported. It came from the line's first
        // block, so that block is named; a bad time out names the last block.
        const QString bad = !start || !std::isfinite(*start) ? tcIn : tcOut;
        const std::size_t block = !start || !std::isfinite(*start) ? line.firstBlock : line.lastBlock;
        setLastError(ZNError(kZNSTLImportErrorCode,
                             QStringLiteral("The time code %1 of block %2 is not valid at the file's frame rate "
                                            "of %3.")
                                 .arg(bad)
                                 .arg(block + 1)
                                 .arg(ZNFramesPerSecondOption::fpsOptionWithFrameRate(
                                          m_fileTimecodeOption->frameRate(), m_fileTimecodeOption->dropFrames())
                                          .name())));
        return false;
    }
    const QString text = line.text.trimmed();
    qCDebug(lcSubtitleFormats).noquote() << QStringLiteral("Adding a line to scene %1 -> %2 ~ %3: %4")
                                                .arg(scene->name().value_or(QString()), tcIn, tcOut, text);
    ZNFilmedLine* filmed = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(m_defCharacter, scene, *start, text);
    if (!filmed)
        return true;
    // The spoken line takes a duration, not an end: 10 s to 12.5 s is stored as 2.5 s.
    ZNSpokenLine::spokenLine(text, filmed, *end - *start, m_defLanguage);
    filmed->updateSpokenLinesWithLanguageList(m_allLanguages);
    // The empty notice doubles as a flag, so the text is built once, from the first line that was
    // added, and not again for each line.
    if (m_readAtOtherRate && m_otherRateNotice.isEmpty())
        m_otherRateNotice =
            QObject::tr("The file counts at %1 and the project at %2. Its lines keep the places the file gives "
                        "them on the picture and take the labels of the project's frames nearest to them: the "
                        "first, %3 in the file, is %4 here.")
                .arg(ZNFramesPerSecondOption::fpsOptionWithFrameRate(m_fileTimecodeOption->frameRate(),
                                                                     m_fileTimecodeOption->dropFrames())
                         .name(),
                     m_project->framerateOption().name(), tcIn, filmed->startTimeCode());
    return true;
}

} // namespace zn
