/*
 * Runs the whole AAF export as one background task. taskMain collects the takes of the recording
 * folder, converts those it needs to WAVE, plans their places on the character tracks, writes the
 * file and then removes the conversions if the settings ask for it. The stages share the collected
 * take objects: a successful conversion changes a take's source path, which the planning step then
 * reads for the length. Failures go through fail, which records the error that the caller sees.
 */
#include "DialogueRecording/AAFExport/ZNExportRecordingAAFTask.h"

#include "DialogueRecording/AAFExport/ZNAAFWaveFile.h"
#include "DialogueRecording/AudioTranscoder/ZNAAFAudioTranscoder.h"
#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"
#include "DialogueRecording/ZNTakeLines.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zn {

namespace {

// For failures found before anything is written. Errors of the writer keep their own code, and a
// file written without some takes has kTakesLeftOutErrorCode.
constexpr int kAAFExportFailedCode = 99903;

QString leftOutReason(ZNAAFCompositionPlan::LeftOut::Why why)
{
    switch (why) {
    case ZNAAFCompositionPlan::LeftOut::Why::NoCharacter:
        return QStringLiteral("its line is not in the project or has no character");
    case ZNAAFCompositionPlan::LeftOut::Why::Covered:
        return QStringLiteral("the next line's take begins where it does");
    case ZNAAFCompositionPlan::LeftOut::Why::Unreadable:
        // Leaves the switch for the return below it, which also gives every path through the
        // function a result.
        break;
    }
    return QStringLiteral("its sound could not be read");
}

} // namespace

// The folder depends only on the directory of the AAF file: /a/show.aaf gives /a/RecordingFiles,
// and so does any other AAF file in /a.
QString ZNExportRecordingAAFTask::mediaFolderFor(const QString& aafPath)
{
    return QFileInfo(aafPath).dir().filePath(QStringLiteral("RecordingFiles"));
}

// The result is false in every case, so that taskMain can log, record the error and leave in a
// single return statement.
bool ZNExportRecordingAAFTask::fail(int code, const QString& message)
{
    qCWarning(lcRecording) << message;
    setLastError(ZNError(QString::fromLatin1(kZNErrorDomain), code, message));
    return false;
}

bool ZNExportRecordingAAFTask::taskMain()
{
    const ZNAAFEncodingSettings settings = ZNAAFAudioTranscoder::encodingSettings();
    updateMessage(QStringLiteral("Opening AAF file..."));
    ObjectContext* context = childManagedObjectContext();
    ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr;
    if (!project)
        return fail(kAAFExportFailedCode, QStringLiteral("There is no project to export."));
    if (m_workingDirectory.isEmpty() || !QFileInfo(m_workingDirectory).isDir())
        return fail(kAAFExportFailedCode,
                    QStringLiteral("The recording folder %1 cannot be read.").arg(m_workingDirectory));

    // The names go through takeCharacterName because they are compared below with the character
    // names that the collector uses as keys.
    QStringList characters;
    for (const ZNCharacter* character : project->sortedCharacters())
        characters << takeCharacterName(character->name().value_or(QString()));
    ZNTakeLines::renumbered(context);
    ZNLocalRecordingFileInformationCollector collector;
    collector.setAcceptedFileExtensions(
        {QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("aiff"), QStringLiteral("mp3")});
    collector.setManagedObjectContext(context);
    collector.setRecordingFileInformation(m_recordingFileInformation);
    collector.setWorkingDirectoryPath(m_workingDirectory);
    const auto collected = collector.collectedRecordingFileInformation();

    // The chosen takes become WAVE companions beside them; with linked essence every take of a
    // character's track does, as each gets a master mob that the mixer can reach.
    std::vector<ZNAudioTranscodeRequest> requests;
    // Runs parallel to requests: converted[i] is the take that requests[i] converts, so the two
    // must be filled together. The pointers do not own the takes; collected does, and it has to
    // outlive them.
    std::vector<ZNRecordFileInfo*> converted;
    for (const auto& [character, takes] : collected)
        for (const ZNRecordFileInfoPtr& take : takes)
            if (take->selected || (!m_embedAudioFiles && characters.contains(character))) {
                // Only the last extension is dropped: scene.2.m4a becomes scene.2-output.wav in
                // the same folder.
                const QFileInfo source(take->fullOriginalSourceAudioFilePath);
                requests.push_back(
                    {source.filePath(),
                     source.dir().filePath(QStringLiteral("%1-output.wav").arg(source.completeBaseName()))});
                converted.push_back(take.get());
            }
    qCInfo(lcRecording) << "Transcoding audio files for AAF export =" << requests.size();
    ZNAAFAudioTranscoder transcoder;
    transcoder.setEncodingSettings(settings);
    transcoder.setTranscodeRequests(requests);
    // The result is not checked because one failed take does not stop the export; failedRequests
    // is matched against the requests by target path instead.
    transcoder.startTranscode();
    QStringList failed;
    for (const ZNAudioTranscodeRequest& r : transcoder.failedRequests())
        failed << r.targetFileURL;
    for (std::size_t i = 0; i < requests.size(); ++i)
        if (!failed.contains(requests[i].targetFileURL))
            converted[i]->fullSourceAudioFilePath = requests[i].targetFileURL;
    // Goes by which targets exist, not by what this run converted, so a conversion reused from an
    // earlier export is removed too. It must not run before the writer is done with the files.
    const auto removeConversions = [&] {
        if (settings.deleteAfterExport)
            for (const ZNAudioTranscodeRequest& r : requests)
                if (QFileInfo::exists(r.targetFileURL) && !QFile::remove(r.targetFileURL))
                    qCWarning(lcRecording) << "Failed to remove transcoded file at" << r.targetFileURL;
    };

    updateProgress(0.1);
    updateMessage(QStringLiteral("Adding tracks..."));
    const ZNFramesPerSecondOption rate = project->framerateOption();
    ZNAAFCompositionPlan::Options planning;
    planning.editRate = {std::int64_t(rate.rationalNumerator()), std::int64_t(rate.rationalDenominator())};
    planning.embedAudioFiles = m_embedAudioFiles;
    planning.useRelativeTime = m_useRelativeTime;
    planning.masterStartOffset = project->masterStartOffsetTime();
    // The callback gives the plan a take's length in edit units, or nothing if its file is no
    // readable integer WAVE. One second of sound, 48000 frames at 48000 Hz, is 25 units at an edit
    // rate of 25/1.
    const ZNAAFCompositionPlan plan = ZNAAFCompositionPlan::make(
        characters, collected, planning, [&](const ZNRecordFileInfo& take) -> std::optional<std::int64_t> {
            const std::optional<ZNWaveEssence> e = waveEssenceOfFile(take.fullSourceAudioFilePath, nullptr);
            if (!e)
                return std::nullopt;
            return editUnitsOfSamples(e->frames, e->header.sampleRate, planning.editRate);
        });
    updateProgress(0.2);

    updateMessage(QStringLiteral("Saving AAF file..."));
    // Starts from the options set by the caller, but the four fields assigned below come from the
    // task and replace whatever the caller put there.
    ZNAAFCompositionWriter::Options writing = m_writerOptions;
    writing.editRate = planning.editRate;
    writing.embedAudioFiles = m_embedAudioFiles;
    writing.mediaFolder = mediaFolderFor(m_aafFileURL);
    writing.identification = {m_companyName, m_productName};
    ZNError error;
    const bool written = ZNAAFCompositionWriter::write(m_aafFileURL, plan, writing, &error);
    // Comes before the check of the result so that the conversions are also removed after a failed
    // write.
    removeConversions();
    if (!written)
        return fail(error.code, error.message);
    updateProgress(0.7);
    // The AAF file stays in place here although the task reports failure; the error code tells
    // this case from one where no file was written.
    if (!plan.leftOut.empty()) {
        QStringList named;
        for (const ZNAAFCompositionPlan::LeftOut& take : plan.leftOut)
            named << QStringLiteral("%1 (%2)").arg(take.fileName, leftOutReason(take.why));
        return fail(
            kTakesLeftOutErrorCode,
            QStringLiteral("The AAF file was written without these takes: %1.").arg(named.join(QStringLiteral(", "))));
    }
    updateProgress(1.0);
    // A cancelled run also returns false, but the file that has been written is not taken back.
    return !cancelled();
}

} // namespace zn
