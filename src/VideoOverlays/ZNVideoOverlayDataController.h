#pragma once

#include "Platform/NotificationCenter.h"

#include <QSet>
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <optional>
#include <vector>

namespace zn {

class Document;
class ZNDetectionSymbol;
class ZNFilmedLine;
class ZNLanguage;
class ZNScene;
class ZNSceneCharacterOption;
class ZNSpokenLine;
class UserDefaults;

// Told around every refetch of the data window and when a scene's set of lines changes.
class ZNVideoOverlayDataControllerDelegate {
public:
    virtual ~ZNVideoOverlayDataControllerDelegate() = default;
    virtual void overlayDataControllerWillUpdateData() { }
    virtual void overlayDataControllerDidUpdateData() { }
    virtual void overlayDataControllerSceneDidChange(ZNScene* scene) { (void)scene; }
};

// The lines, spoken lines and phonic markers around the time the overlays show, widened by a
// buffer so that playing refetches about twice a second; also the scenes, the default language
// and the scroll direction. Filters the project's cached line list in memory. Main thread.
class ZNVideoOverlayDataController {
public:
    explicit ZNVideoOverlayDataController(UserDefaults* defaults = nullptr);
    ~ZNVideoOverlayDataController();
    ZNVideoOverlayDataController(const ZNVideoOverlayDataController&) = delete;
    ZNVideoOverlayDataController& operator=(const ZNVideoOverlayDataController&) = delete;

    void setDocument(Document* document) { m_document = document; }
    Document* document() const { return m_document; }
    void setDelegate(ZNVideoOverlayDataControllerDelegate* delegate) { m_delegate = delegate; }
    // Only the lines of these characters (by uuid) are fetched; none: every line. A movie
    // export shows the characters its options chose.
    void setCharacterUUIDs(std::optional<QSet<QString>> uuids) { m_characterUUIDs = std::move(uuids); }

    void reload();
    void reloadLanguage();
    void reloadScenes();
    void reloadScrollDirection();
    std::vector<ZNSceneCharacterOption*> characterOptionsInScene(ZNScene* scene) const;

    // Refetches when forced or when the window moved by more than the refresh interval.
    void fetchData(std::optional<double> startTime, std::optional<double> endTime, std::optional<double> currentTime,
                   bool force = false);
    bool shouldFetchData(std::optional<double> startTime, std::optional<double> endTime,
                         std::optional<double> currentTime) const;

    static constexpr double bufferTime() { return double(5.0f); }
    static constexpr double refreshInterval() { return double(0.5f); }
    double startTimeWithBuffer() const;
    double endTimeWithBuffer() const;
    // How far past the window's end the lines are fetched: the buffer, or as far as the countdown's
    // pre-roll reaches ahead of a window that moves up to the refresh interval before the next fetch.
    double timeAhead() const;

    std::optional<double> startTime() const { return m_startTime; }
    std::optional<double> endTime() const { return m_endTime; }
    std::optional<double> currentTime() const { return m_currentTime; }
    const std::vector<ZNScene*>& scenes() const { return m_scenes; }
    ZNLanguage* language() const { return m_language; }
    const std::vector<ZNFilmedLine*>& filmedLines() const { return m_filmedLines; }
    const std::vector<ZNSpokenLine*>& spokenLines() const { return m_spokenLines; }
    const std::vector<ZNDetectionSymbol*>& detectionSymbols() const { return m_detectionSymbols; }
    // 0: the overlays run left to right; 1: right to left.
    int scrollDirection() const { return m_scrollDirection.load(); }

private:
    bool isOwnSetting(const Notification& notification) const;
    void stopMonitoringScenes();

    Document* m_document = nullptr;
    UserDefaults* m_defaults = nullptr;
    ZNVideoOverlayDataControllerDelegate* m_delegate = nullptr;
    std::optional<double> m_startTime;
    std::optional<double> m_endTime;
    std::optional<double> m_currentTime;
    std::vector<ZNScene*> m_scenes;
    std::vector<quint64> m_sceneObservers;
    ZNLanguage* m_language = nullptr;
    std::optional<QSet<QString>> m_characterUUIDs;
    std::vector<ZNFilmedLine*> m_filmedLines;
    std::vector<ZNSpokenLine*> m_spokenLines;
    std::vector<ZNDetectionSymbol*> m_detectionSymbols;
    std::atomic<int> m_scrollDirection{0};
    std::vector<ScopedObserver> m_observers;
};

} // namespace zn
