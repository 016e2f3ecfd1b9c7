#pragma once

#include "Platform/ZNError.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace zn {

class UserDefaults;

inline constexpr const char* kZNDidChangeSnapshotNotification = "znDidChangeSnapshotNote";

// What the snapshot manager needs of its document. Main thread.
class ZNSnapshotHost {
public:
    virtual ~ZNSnapshotHost() = default;
    // The file name without extension, or "Untitled ZN2 Project".
    virtual QString projectNameForPrint() const = 0;
    // The project file; empty while the document has no file of its own (untitled or only
    // autosaved).
    virtual QString projectFilePath() const = 0;
    virtual bool isDocumentEdited() const = 0;
    // Writes the project-data JSON of the project as it is at this call to path, in the
    // background; the completion runs on the main thread.
    virtual void writeProjectData(const QString& path,
                                  std::function<void(bool ok, const ZNError& error)> completion) = 0;
    // The sender of the manager's notifications.
    virtual const void* notificationSender() const = 0;
};

// Wall clock and timers of the snapshot manager; tests give a fake.
class ZNSnapshotClock {
public:
    virtual ~ZNSnapshotClock() = default;
    virtual QDateTime now() const = 0;
    // Calls fn on the main thread after the delay; answers a function that cancels the call.
    virtual std::function<void()> after(double seconds, std::function<void()> fn) = 0;

    static std::shared_ptr<ZNSnapshotClock> system();
};

// Timed and named snapshots of one document's project as project-data JSON files, and the
// automatic export beside the project file. Main thread.
class ZNAutoSaveManager : public QObject {
public:
    // defaults: the user defaults to follow (the standard ones when null).
    explicit ZNAutoSaveManager(std::shared_ptr<ZNSnapshotClock> clock = ZNSnapshotClock::system(),
                               UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZNAutoSaveManager() override;

    // "<application support>/<bundle name>/Snapshots", or none when it cannot be found.
    static std::optional<QString> defaultSnapshotPath();
    // Deletes every snapshot file of the default folder (of every project).
    static void removeAllSnapshots();

    // Not owned; set before startAutoSave and kept for the manager's life.
    void setZnDocument(ZNSnapshotHost* document) { m_document = document; }
    void startAutoSave();
    void stopAutoSave();

    // Takes a timed snapshot now when allowed (edited, not held back by playback), else
    // schedules the next try.
    void saveSnapshot();
    // A named snapshot before a risky command: written at once, whatever the edited state or
    // the playback hold, so that it holds the project as it was before the command.
    void saveSnapshotWithName(const QString& name);
    void setNameSuffix(const QString& suffix) { m_nameSuffix = suffix; }
    QString nameSuffix() const { return m_nameSuffix; }
    void setCanSaveSnapshot(bool can) { m_canSaveSnapshot = can; }
    bool canSaveSnapshot() const { return m_canSaveSnapshot; }

    // The automatic export: independent of the timer, the playback hold and pruning.
    void exportSnapshotToURL(const QString& path);
    void removeAllSnapshotsOfCurrentProject();

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    double autoSaveInterval() const { return m_autoSaveInterval; }
    int maxNumberOfSnapshots() const { return m_maxNumberOfSnapshots; }
    double retryDelay() const { return m_retryDelay; }
    // Empty while no folder could be made.
    QString snapshotPath() const { return m_snapshotPath; }
    // The print name with every blank as "_".
    QString snapshotFilenamePrefix() const;
    // "<prefix>_<yyyy-MM-dd_HH-mm-ss>[_<suffix>].json" for the given moment (local time).
    QString snapshotFileName(const QDateTime& moment, const QString& suffix) const;
    // This project's snapshot files in snapshotPath(), oldest first.
    QStringList snapshotsOfCurrentProject() const;

private:
    bool prepareSnapshotPath();
    void syncUserDefaults();
    void reserveAutoSaveOperation();
    void cancelReserved();
    void forceToSaveSanpshot();
    void removeOlderSnapshots();

    std::shared_ptr<ZNSnapshotClock> m_clock;
    UserDefaults* m_defaults;
    ZNSnapshotHost* m_document = nullptr;
    bool m_enabled = false;
    double m_autoSaveInterval = 0;
    int m_maxNumberOfSnapshots = 0;
    double m_retryDelay = 5.0;
    bool m_canSaveSnapshot = false;
    QString m_snapshotPath;
    QString m_nameSuffix;
    std::function<void()> m_cancelReserved;
    QMetaObject::Connection m_defaultsConnection;
};

} // namespace zn
