#pragma once

#include "Models/ZNModelNotifications.h"
#include "Platform/NotificationCenter.h"
#include "ProjectSettingsWindow/ZNProjectSettingsTasks.h"
#include "VoiceRecognition/UI/ZNAutoDetectionImportAssetSelectWindowController.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace zn {

class ObjectContext;
class ZNProject;
class ZNLiveFeedManager;
class ZNMediaImportController;
class ZNOverlayCloudAccount;
class ZNProjectSettingsWindowController;

// The document's live feed as the media tab switches it.
struct ZNProjectSettingsLiveFeed {
    ZNLiveFeedManager* manager = nullptr; // none: the tab offers no live feed
    std::function<bool()> isUsing;
    std::function<void(bool)> setUsing;
};

// The project settings of one document: shows the window-modal settings window over the
// document's window and, when it ends, applies what changed (a pull-up/pull-down retiming of
// every scene, new words for languages whose delimiter changed). Main thread.
class ZNProjectSettingsController : public QObject, public ZNAutoDetectionMediaLists {
    Q_OBJECT
public:
    enum ReturnCode { Apply = 1, ImportNewMedia = 2048 };

    // sender: what the document's notifications carry as their object.
    ZNProjectSettingsController(ObjectContext* context, QWidget* documentWindow, const void* sender,
                                QObject* parent = nullptr);
    ~ZNProjectSettingsController() override;

    void setTasks(std::shared_ptr<ZNProjectSettingsTasks> tasks) { m_tasks = std::move(tasks); }
    ZNProjectSettingsTasks& tasks() const { return *m_tasks; }
    // The media import of the document; none leaves "Import New Media" off.
    void setImportMedia(std::function<void()> importMedia) { m_importMedia = std::move(importMedia); }
    bool canImportMedia() const { return bool(m_importMedia); }
    // The document's media import controller, for the media tab's add, replace and reload.
    void setMediaImport(std::function<ZNMediaImportController*()> controller) { m_mediaImport = std::move(controller); }
    const std::function<ZNMediaImportController*()>& mediaImport() const { return m_mediaImport; }
    void setLiveFeed(ZNProjectSettingsLiveFeed feed) { m_liveFeed = std::move(feed); }
    const ZNProjectSettingsLiveFeed& liveFeed() const { return m_liveFeed; }
    // Whose name the watermark preview shows: the cloud service's session, logged out without one.
    const ZNOverlayCloudAccount& cloudAccount() const;
    // The document's window: the settings window opens over it (from the next window made) and
    // the tasks' errors are shown on it.
    void setParentWindow(QWidget* window) { m_documentWindow = window; }

    ObjectContext* managedObjectContext() const { return m_context; }
    ZNProject* project() const;
    const void* notificationSender() const { return m_sender; }

    void showProjectSettingsSheet();
    void closeProjectSettingsSheet();
    void closeProjectSettingsAndStartImportNewMedia();
    // Ends without applying (the window's own close button).
    void cancelProjectSettingsSheet();
    ZNProjectSettingsWindowController* windowController() const;

    bool pullUp() const { return m_pullUp; }
    void setPullUp(bool on) { m_pullUp = on; }
    bool pullDown() const { return m_pullDown; }
    void setPullDown(bool on) { m_pullDown = on; }
    double firstSceneStartTime() const { return m_firstSceneStartTime; }
    double initialStartOffsetTime() const { return m_initialStartOffsetTime; }
    void updateStartTimeOffsetValues();

    // The retiming ratio from the flags at show time and now: 0.999 or 1.001 per change, snapped
    // to 1.0 within (0.999, 1.001) and clamped to [0.998, 1.002].
    static double pullingRatio(bool pullUpBefore, bool pullDownBefore, bool pullUp, bool pullDown);

    void applyProjectSettingChanges(double ratio, const QStringList& languageCodes);

    // The media lists the detection assistant's start sheet shows.
    std::vector<ZNMediaFile*> allMediaFiles() const override;
    QStringList audioTrackNamesOfMediaFile(const ZNMediaFile* file) const override;
    void reloadWordsIfRequired(const QStringList& languageCodes);

signals:
    // After the changes of an ended sheet were applied (or failed).
    void settingChangesApplied(bool ok);

private:
    void sheetDidEnd(int returnCode);
    void endSheet(int returnCode);
    void notifyProjectSettingsChangeToProject();
    void showError(const ZNError& error);

    ObjectContext* m_context;
    QPointer<QWidget> m_documentWindow;
    const void* m_sender;
    std::shared_ptr<ZNProjectSettingsTasks> m_tasks;
    std::function<void()> m_importMedia;
    std::function<ZNMediaImportController*()> m_mediaImport;
    ZNProjectSettingsLiveFeed m_liveFeed;
    QPointer<ZNProjectSettingsWindowController> m_window;
    QPointer<ZNProjectSettingsWindowController> m_retiredWindow;
    bool m_pullUp = false;
    bool m_pullDown = false;
    bool m_pullUpAtShow = false;
    bool m_pullDownAtShow = false;
    double m_firstSceneStartTime = 0;
    double m_initialStartOffsetTime = 0;
    bool m_ending = false;
};

} // namespace zn
