#pragma once

#include "Platform/NotificationCenter.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSlider;

namespace zn {

class UserDefaults;
class ZNVideoOutputDeviceManager;

// What the sheet changes beside the user defaults: the video window's drawing method and the
// transport's video latency.
class ZNVideoOutputConfigurationHost {
public:
    virtual ~ZNVideoOutputConfigurationHost() = default;
    virtual int drawingMethod() const = 0;
    virtual void setDrawingMethod(int method) = 0;
    virtual void validateCurrentlySelectedVideoMethod() = 0;
    virtual void setVideoLatencyTime(double seconds) = 0;
};

// The sheet in which the user chooses how the picture is drawn, which card and mode receive it
// in the external method, the display latency and the card's buffering time. Every value is
// written at once. Window-modal on the document window.
class ZNVideoOutputConfigurationWindowController : public QDialog {
    Q_OBJECT
public:
    ZNVideoOutputConfigurationWindowController(ZNVideoOutputConfigurationHost& host,
                                               ZNVideoOutputDeviceManager& devices, UserDefaults& defaults,
                                               QWidget* sheetOwner);
    ~ZNVideoOutputConfigurationWindowController() override;

    void prepareSheet();
    void videoOutputMethodDidChange();
    // The user's choices.
    void chooseVideoOutputMethod(int method);
    void videoOutputDeviceDidChange(int index);
    void videoOutputDisplayModeDidChange(int index);
    void setVideoLatencyMSec(double ms);
    void setBufferingTimeMSec(double ms);
    void closeSheet();
    void reloadDevices();

    QStringList videoOutputNames() const;
    QStringList videoDeviceNames() const { return m_videoDeviceNames; }
    QStringList videoModeNames() const { return m_videoModeNames; }
    bool videoDeviceComboBoxEnabled() const { return m_deviceEnabled; }
    bool videoModeComboBoxEnabled() const { return m_modeEnabled; }
    double videoLatencyMSec() const { return m_videoLatencyMSec; }
    double bufferingTimeMSec() const { return m_bufferingTimeMSec; }
    bool showTooSmallBufferingTimeWarning() const { return m_showWarning; }
    bool videoWindowRestartRequired() const { return m_videoWindowRestartRequired; }
    static QString toolTipForDisplayLatency();
    static QString toolTipForBufferingTime();

private:
    void fillDeviceAndModeComboBoxes();
    void resetDeviceAndModeComboBoxes();
    void updateTooSmallBuffeingTimeWarningVisibility();
    void applyLatency();
    void refreshControls();

    ZNVideoOutputConfigurationHost& m_host;
    ZNVideoOutputDeviceManager& m_devices;
    UserDefaults& m_defaults;
    QStringList m_videoDeviceNames;
    QStringList m_videoModeNames;
    int m_indexOfSelectedVideoOutputDevice = 0;
    int m_indexOfSelectedVideoOutputDisplayMode = 0;
    bool m_deviceEnabled = false;
    bool m_modeEnabled = false;
    double m_videoLatencyMSec = 0.0;
    double m_bufferingTimeMSec = 0.0;
    double m_previousBefferingTime = 0.0;
    bool m_showWarning = false;
    bool m_videoWindowRestartRequired = false;
    bool m_refreshing = false;
    ScopedObserver m_devicesObserver;

    QComboBox* m_methods = nullptr;
    QComboBox* m_deviceBox = nullptr;
    QComboBox* m_modeBox = nullptr;
    QSlider* m_latencySlider = nullptr;
    QDoubleSpinBox* m_latency = nullptr;
    QDoubleSpinBox* m_buffering = nullptr;
    QLabel* m_bufferingLabel = nullptr;
    QLabel* m_warning = nullptr;
};

} // namespace zn
