#pragma once

#include "DocumentCommands/ZNCommandNeighbours.h"
#include "DocumentCommands/ZNFileCommands.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ManagedObject.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace zn {

class UserDefaults;

inline constexpr const char* kZNTimelinePlayeControllerDidChangeLoopingNotification =
    "kZNTimelinePlayeControllerDidChangeLoopingNotification";

// Every command of a project document by its action name: whether it may run now (enabled,
// title, check mark, visibility, read afresh from the document's state at each asking) and what
// it does. A command whose object is absent is disabled. Main thread.
class ZNDocumentCommands : public QObject, public ZNDocumentCommandSet {
    Q_OBJECT
public:
    // files: File ▸ Import, Export and Reports; none: those commands are not handled.
    explicit ZNDocumentCommands(std::unique_ptr<ZNCommandDocument> document, UserDefaults* defaults = nullptr,
                                QObject* parent = nullptr, std::unique_ptr<ZNFileCommands> files = nullptr);
    ~ZNDocumentCommands() override;

    // Registers the maker under kZNDocumentCommandsExtension (the application, at start-up).
    static void registerMaker();

    bool handles(const QString& action) const override;
    ZNCommandValidation validate(const QString& action, int tag = 0) override;
    bool perform(const QString& action, int tag = 0, QAction* sender = nullptr) override;
    bool carriesOut(const QString& action) const override;
    ZNCommandKey commandKey(const QString& action) const override;
    const void* keyTable() const override;
    ZNCommandValidation validate(ZNCommandKey key, int tag = 0) override;
    void menuNeedsUpdate(QMenu* menu) override;
    bool importTextFileFromURL(const QString& path) override;

    ZNCommandDocument& document() const { return *m_document; }
    ZNFileCommands* fileCommands() const { return m_files.get(); }

    // --- state the commands keep
    bool isLoopingEnabled() const override { return m_loopEnabled; }
    // Posts the loop notification only when the value changes.
    void setLoopEnabled(bool on);
    bool localRecordingMode() const override { return m_localRecordingMode; }
    void setLocalRecordingMode(bool on) override;
    // 0.5, 1, 1.5 and 2 for indices 0 to 3; any other index plays at 1.
    static float rateForIndex(int index);
    int rateIndex() const { return m_rateIndex; }
    void updatePlaybackRate(int index);
    void resetTimelineRate() { updatePlaybackRate(1); }

    // --- playback
    void handlePlayStop(QAction* sender = nullptr);
    void togglePlayerPlaybackStatus();
    void timelineZoomIn();
    void timelineZoomOut();
    // Points per second added or taken at zoom z.
    static double zoomStep(double z, bool higherZoomAllowed, bool zoomIn);

    // --- overlays (menu tags 1001..1083)
    void didClickOverlayMenuItem(int tag);
    // The check mark of an overlay tag; none for a tag that is not one.
    std::optional<bool> overlayMark(int tag) const;

    // --- project upkeep
    void convertFrameRate23_976To25();
    void toggleHighPerformanceMode();
    // Asks where, then writes the cloud service's language list as CSV and shows it.
    // A save panel in the project's folder (home for an unsaved project).
    SavePanelRequest savePanelBesideProject(const QString& title, const QString& name, const QString& filter) const;
    void exportLanguageListForCloud();
    void resetCloudData(const QString& snapshot, const char* starting, const char* done, bool information,
                        bool identifiers);
    void exportJSONFileForCloud();
    void doRemoveSnapshotsWithAlertSheetOn(QWidget* window) override;

    enum class Action;

signals:
    void loopingChanged(bool on);

private:
    ZNCommandValidation validateAction(Action action, int tag);
    void performAction(Action action, int tag, QAction* sender);
    QString currentTimeCodeText();
    bool higherZoomAllowed() const;
    void post(const char* name, const QVariantMap& info = {}) const;

    std::unique_ptr<ZNCommandDocument> m_document;
    UserDefaults* m_defaults;
    std::unique_ptr<ZNFileCommands> m_files;
    bool m_loopEnabled = false;
    bool m_localRecordingMode = false;
    int m_rateIndex = 1;
    // The last timecode text and the time it was made for.
    std::optional<std::pair<double, QString>> m_timeCodeText;
    // The overlay marks as read from a project setting whose values are still those held (any
    // change to the setting gives it values of its own); per row, -1 while not read yet.
    mutable const ManagedObject* m_marksOf = nullptr;
    mutable detail::AttributeValues m_marksHeld;
    mutable std::vector<qint8> m_marks;
    // The line-progress user default, until it changes.
    mutable std::optional<qint64> m_progressShowOption;
};

} // namespace zn
