#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zn {

class ObjectContext;

// One take as the exports see it.
struct ZNRecordFileInfo {
    QString characterName; // "/" as "-"; "NoChr" without a character
    QString languageCode; // as written in the file name
    double startTime = 0.0; // of the take's line on the project timeline
    bool selected = false;
    std::uint64_t lineNumber = 0;
    std::uint64_t takeNumber = 0; // from 1, within the line, over all its languages
    QString fullOriginalSourceAudioFilePath;
    QString fullSourceAudioFilePath; // what the AAF writer reads: the take, or its WAVE companion

    // "Anna_en-US_00012_002.wav"
    QString recommendedOutputFilename() const;
    // "Anna(en-US) L00012 T002"
    QString recomendedClipName() const;
    QString description() const;
};

using ZNRecordFileInfoPtr = std::shared_ptr<ZNRecordFileInfo>;

// The takes of a recording folder per character, for the AAF export: every take counts, and a
// line none of whose takes is chosen exports its last one. Any thread; no state between reads.
class ZNLocalRecordingFileInformationCollector {
public:
    void setWorkingDirectoryPath(const QString& path) { m_workingDirectoryPath = path; }
    void setRecordingFileInformation(const QVariantMap& table) { m_recordingFileInformation = table; }
    // The lines are looked up there, with the line numbers the caller gave them.
    void setManagedObjectContext(ObjectContext* context) { m_context = context; }
    // Lower case.
    void setAcceptedFileExtensions(std::set<QString> extensions) { m_acceptedFileExtensions = std::move(extensions); }

    // Character name to its takes by line number, then take number. An unreadable folder gives none.
    std::map<QString, std::vector<ZNRecordFileInfoPtr>> collectedRecordingFileInformation() const;

    // The names among names that are takes of the line, in take order (the window's "Take n").
    static QStringList recordingFilenamesOfSameLine(const QString& filmedLineUUID, const QStringList& names);

private:
    QString m_workingDirectoryPath;
    QVariantMap m_recordingFileInformation;
    ObjectContext* m_context = nullptr;
    std::set<QString> m_acceptedFileExtensions;
};

// The character name takes carry: "/" as "-" so that it fits a file name, "NoChr" for none.
QString takeCharacterName(const QString& name);
// The name a take is handed on under in a zip or as a copy:
// "<character>_<line, 5 digits>_<language>_T<take, 3 digits>_<0|1>_<line uuid>[.<extension>]".
QString takeExportName(const QString& characterName, std::uint64_t lineNumber, const QString& languageCode,
                       std::uint64_t takeNumber, bool selected, const QString& filmedLineUUID,
                       const QString& extension);

} // namespace zn
