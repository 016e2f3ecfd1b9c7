/*
 * Turns the files of a recording folder into take descriptions grouped by character, and builds
 * the names under which takes are exported. The collector filters the folder by extension, reads
 * line and language from each file name, adds what the project knows about the line, and takes the
 * choice from the table it was given. Afterwards it picks a take for lines without a chosen one
 * and sorts each group. The naming helpers are shared with the zip export, so names follow one
 * pattern.
 */
#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"

#include "DialogueRecording/RecordingLog.h"
#include "DialogueRecording/ZNTakeBookkeeping.h"
#include "DialogueRecording/ZNTakeLines.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zn {

namespace {

// "_" separates the fields of an exported name, so a code such as "en_US" must become "en-US" to
// stay one field.
QString languagePart(const QString& code)
{
    return QString(code).replace(QLatin1Char('_'), QLatin1Char('-'));
}

// The width is a minimum: 12 at width 5 gives "00012", while 123456 keeps its six digits.
QString paddedNumber(std::uint64_t value, int width)
{
    return QStringLiteral("%1").arg(qulonglong(value), width, 10, QLatin1Char('0'));
}

} // namespace

QString takeCharacterName(const QString& name)
{
    return name.isEmpty() ? QStringLiteral("NoChr") : QString(name).replace(QLatin1Char('/'), QLatin1Char('-'));
}

QString takeExportName(const QString& characterName, std::uint64_t lineNumber, const QString& languageCode,
                       std::uint64_t takeNumber, bool selected, const QString& filmedLineUUID, const QString& extension)
{
    const QString name =
        QStringLiteral("%1_%2_%3_T%4_%5_%6")
            .arg(takeCharacterName(characterName), paddedNumber(lineNumber, 5), languageCode,
                 paddedNumber(takeNumber, 3), selected ? QStringLiteral("1") : QStringLiteral("0"), filmedLineUUID);
    // Appended, nothing stripped: a character "DR. WHO" keeps its name.
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

QString ZNRecordFileInfo::recommendedOutputFilename() const
{
    // The extension is that of fullSourceAudioFilePath, so once that points to a WAVE companion
    // the name ends in its suffix and not in that of the original take.
    return QStringLiteral("%1_%2_%3_%4.%5")
        .arg(takeCharacterName(characterName), languagePart(languageCode), paddedNumber(lineNumber, 5),
             paddedNumber(takeNumber, 3), QFileInfo(fullSourceAudioFilePath).suffix());
}

QString ZNRecordFileInfo::recomendedClipName() const
{
    return QStringLiteral("%1(%2) L%3 T%4")
        .arg(takeCharacterName(characterName), languagePart(languageCode), paddedNumber(lineNumber, 5),
             paddedNumber(takeNumber, 3));
}

QString ZNRecordFileInfo::description() const
{
    // A chosen take is marked in front, as in "* Anna(en-US) L00012 T002 " followed by the file
    // name.
    return QStringLiteral("%1%2 %3").arg(selected ? QStringLiteral("* ") : QString(), recomendedClipName(),
                                         QFileInfo(fullSourceAudioFilePath).fileName());
}

QStringList ZNLocalRecordingFileInformationCollector::recordingFilenamesOfSameLine(const QString& filmedLineUUID,
                                                                                   const QStringList& names)
{
    return ZNTakeBookkeeping::takeNamesOfLine(filmedLineUUID, names);
}

std::map<QString, std::vector<ZNRecordFileInfoPtr>>
ZNLocalRecordingFileInformationCollector::collectedRecordingFileInformation() const
{
    std::map<QString, std::vector<ZNRecordFileInfoPtr>> byCharacter;
    if (m_workingDirectoryPath.isEmpty())
        return byCharacter;
    const QDir folder(m_workingDirectoryPath);
    // Take numbers count every take of the line, as the take list does.
    const QStringList everyName = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
    QStringList names;
    for (const QString& name : everyName)
        if (m_acceptedFileExtensions.count(QFileInfo(name).suffix().toLower()) != 0)
            names << name;
    // The order matters beyond tidiness: the fallback for lines without a choice takes the last
    // entry in this order.
    std::sort(names.begin(), names.end());

    const ZNTakeLines lines = ZNTakeLines::of(m_context);

    std::vector<ZNRecordFileInfoPtr> all;
    std::set<std::uint64_t> lineNumbers;
    std::set<std::uint64_t> chosenLineNumbers;
    for (const QString& name : names) {
        qCDebug(lcRecording) << "*** EXT" << name;
        // Companions of an earlier export and files still being written are no takes.
        if (!ZNTakeBookkeeping::isTakeName(name))
            continue;
        const QStringList parts = QFileInfo(name).completeBaseName().split(QLatin1Char('_'));
        const QString& uuid = parts[0];
        // The same object goes into byCharacter and into all, so a choice made later through all
        // also shows in the result.
        const auto info = std::make_shared<ZNRecordFileInfo>();
        info->languageCode = parts[1];
        // Counted in everyName, not in the filtered names: if a line has an mp3 as its first take
        // and a wav as its second, and only wav is accepted, the wav is still take 2.
        info->takeNumber = std::uint64_t(recordingFilenamesOfSameLine(uuid, everyName).indexOf(name) + 1);
        const ZNTakeLines::Line line = lines.line(uuid);
        info->characterName = line.characterName;
        info->lineNumber = line.lineNumber;
        info->startTime = line.startTime;
        info->fullOriginalSourceAudioFilePath = folder.filePath(name);
        info->fullSourceAudioFilePath = info->fullOriginalSourceAudioFilePath;
        // A take the table does not know yields empty maps on the way down and so counts as not
        // chosen.
        info->selected = m_recordingFileInformation.value(uuid)
                             .toMap()
                             .value(name)
                             .toMap()
                             .value(QStringLiteral("selected"))
                             .toBool();
        lineNumbers.insert(info->lineNumber);
        if (info->selected)
            chosenLineNumbers.insert(info->lineNumber);
        byCharacter[info->characterName].push_back(info);
        all.push_back(info);
    }
    // A line none of whose takes is chosen hands on its last one.
    for (const std::uint64_t number : lineNumbers) {
        if (chosenLineNumbers.count(number) != 0)
            continue;
        // Walking backwards makes the first match the line's last take by name. With three takes
        // and none chosen, only the third is marked.
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if ((*it)->lineNumber == number) {
                (*it)->selected = true;
                break;
            }
    }
    // Sorted only now, per character: the loop above added the takes in file name order, which
    // follows the uuids and not the line numbers.
    for (auto& [character, takes] : byCharacter)
        std::stable_sort(takes.begin(), takes.end(), [](const ZNRecordFileInfoPtr& a, const ZNRecordFileInfoPtr& b) {
            return a->lineNumber != b->lineNumber ? a->lineNumber < b->lineNumber : a->takeNumber < b->takeNumber;
        });
    return byCharacter;
}

} // namespace zn
