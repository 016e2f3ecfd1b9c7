#pragma once

#include "DialogueRecording/UI/ZNRecordingFile.h"

#include <QString>
#include <QVariantMap>

#include <vector>

namespace zn {

// The takes of a recording folder and recordings.json beside them, which keeps per take
// whether it is chosen for export: { line uuid: { take file name: { "selected": bool } } }, and
// under kFolderIdentityKey the identity of the project whose folder it is. The take files decide
// which takes exist; the table only adds the flag. Main thread.
class ZNTakeBookkeeping {
public:
    // Not a line's uuid: no take is filed under it.
    static constexpr const char* kFolderIdentityKey = "zarnel.folderIdentity";

    // folder empty: no recording folder.
    explicit ZNTakeBookkeeping(QString folder = {});

    const QString& folder() const { return m_folder; }
    const QVariantMap& table() const { return m_table; }
    void setTable(QVariantMap table) { m_table = std::move(table); }
    // Empty while no project has claimed the folder.
    QString folderIdentity() const;
    void setFolderIdentity(const QString& identity);
    // Whether the folder holds a take.
    bool holdsTakes() const;

    // A malformed file is set aside as recordings.json.bad (replacing an older one), so that the
    // next save does not lose its flags for good; the table starts empty.
    void load();
    // Written whole into a temporary file and renamed over the old one.
    bool save();
    // Adds an unselected entry for every take of the folder that has none (not saved).
    void sync();
    void updateSingle(const ZNRecordingFile& take);
    bool updateMultiple(const std::vector<ZNRecordingFilePtr>& takes);
    QVariantMap entryFor(const ZNRecordingFile& take) const;

    // The takes of a line, in every language, by file name; named "Take n" or "Take n (suffix)".
    std::vector<ZNRecordingFilePtr> takesOfLine(const QString& filmedLineUUID) const;
    // Removes the take with its waveform cache and transcoded companion; its entry stays.
    bool remove(const ZNRecordingFile& take, ZNError* error) const;

    // A take's name without extension splits into uuid, language, date, time and a suffix;
    // working names ("-output" companions, files in the making) are no takes.
    static bool isTakeName(const QString& fileName);
    // The names among names that belong to the line's takes, in take order: plain order of the
    // names, so by language, then time.
    static QStringList takeNamesOfLine(const QString& filmedLineUUID, const QStringList& names);

private:
    QString m_folder;
    QVariantMap m_table;
};

} // namespace zn
