/*
 * Keeps three things in step: the sheet's widgets, the stored defaults and what the host and the
 * device manager currently use. A change of method, device list, latency or buffering updates the
 * members first, then the host, and refreshControls copies the members into the widgets last. The
 * drawing method is never cached here; it is read from the host each time, and method 2 is the one
 * that uses a device, a mode and a buffering time. prepareSheet has to run before the sheet is
 * shown, because closeSheet compares against the buffering time it remembers.
 */
#include "VideoExport/ZNVideoOutputConfigurationWindowController.h"

#include "Platform/MainQueue.h"
#include "Platform/UserDefaults.h"
#include "VideoExport/DeckLink/ZNVideoOutputDeviceManager.h"
#include "VideoExport/VideoExportLog.h"
#include "VideoWindow/ZNVideoWindowManager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

namespace {

// Each method has a latency of its own, so switching back to a method brings back the value last
// set for it. Method 0 and any unknown number share the default key.
QString latencyKey(int method)
{
    switch (method) {
    case 1:
        return QStringLiteral("video_latency_opengl");
    case 2:
        return QStringLiteral("video_latency_ext_video_device");
    default:
        return QStringLiteral("video_latency_coreanimation");
    }
}

const QString kBufferingTimeKey = QStringLiteral("buffering_ext_video_device");

} // namespace

// Builds the widgets, connects them, then loads the state. The owner is the dialog's parent, while
// the host, manager and defaults are held by reference and must outlive the sheet.
ZNVideoOutputConfigurationWindowController::ZNVideoOutputConfigurationWindowController(
    ZNVideoOutputConfigurationHost& host, ZNVideoOutputDeviceManager& devices, UserDefaults& defaults,
    QWidget* sheetOwner)
    : QDialog(sheetOwner), m_host(host), m_devices(devices), m_defaults(defaults)
{
    setObjectName(QStringLiteral("ZNVideoOutputConfigurationWindowController"));
    setWindowTitle(tr("Video Output Configuration"));
    setWindowModality(Qt::WindowModal);
    m_methods = new QComboBox(this);
    m_deviceBox = new QComboBox(this);
    m_modeBox = new QComboBox(this);
    m_latencySlider = new QSlider(Qt::Horizontal, this);
    m_latencySlider->setRange(0, 500);
    m_latency = new QDoubleSpinBox(this);
    m_latency->setRange(0.0, 500.0);
    m_latency->setDecimals(0);
    m_latency->setSuffix(QStringLiteral(" ms"));
    m_latency->setToolTip(toolTipForDisplayLatency());
    m_latencySlider->setToolTip(toolTipForDisplayLatency());
    m_buffering = new QDoubleSpinBox(this);
    m_buffering->setRange(0.0, 1000.0);
    m_buffering->setDecimals(0);
    m_buffering->setSuffix(QStringLiteral(" ms"));
    m_buffering->setToolTip(toolTipForBufferingTime());
    m_bufferingLabel = new QLabel(tr("Buffering time:"), this);
    m_warning = new QLabel(tr("A buffering time below 80 ms may drop frames."), this);
    m_warning->setStyleSheet(QStringLiteral("color: red;"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QDialogButtonBox::Close);
    // Close carries the reject role, so its click arrives as rejected and goes through closeSheet,
    // which decides about the restart.
    connect(buttons, &QDialogButtonBox::rejected, this, &ZNVideoOutputConfigurationWindowController::closeSheet);

    auto* latencyRow = new QHBoxLayout;
    latencyRow->addWidget(m_latencySlider, 1);
    latencyRow->addWidget(m_latency);
    auto* form = new QFormLayout;
    form->addRow(tr("Drawing:"), m_methods);
    form->addRow(tr("Device:"), m_deviceBox);
    form->addRow(tr("Display mode:"), m_modeBox);
    form->addRow(tr("Display latency:"), latencyRow);
    form->addRow(m_bufferingLabel, m_buffering);
    form->addRow(m_warning);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // activated fires for the user's choice only, not for clear, addItems or setCurrentIndex, so
    // the three combo boxes need no m_refreshing check. The row index is used directly as the
    // method number, so the order of the names must match the numbers.
    connect(m_methods, &QComboBox::activated, this, [this](int index) { chooseVideoOutputMethod(index); });
    connect(m_deviceBox, &QComboBox::activated, this, [this](int index) { videoOutputDeviceDidChange(index); });
    connect(m_modeBox, &QComboBox::activated, this, [this](int index) { videoOutputDisplayModeDidChange(index); });
    // valueChanged also fires when refreshControls sets the value. Without the check the setter
    // would call refreshControls, which would call the setter again.
    connect(m_latencySlider, &QSlider::valueChanged, this, [this](int value) {
        if (!m_refreshing)
            setVideoLatencyMSec(value);
    });
    connect(m_latency, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_refreshing)
            setVideoLatencyMSec(value);
    });
    connect(m_buffering, &QDoubleSpinBox::valueChanged, this, [this](double value) {
        if (!m_refreshing)
            setBufferingTimeMSec(value);
    });
    m_devicesObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(OutputDeviceManagerDeviceConnectionDidChangeNotification), m_devices.notificationSender(),
        [this](const Notification&) { reloadDevices(); }));
    // Has to come last: it ends in refreshControls, which touches every control made above. It
    // also hands the stored latency to the host as soon as the sheet exists.
    videoOutputMethodDidChange();
}

ZNVideoOutputConfigurationWindowController::~ZNVideoOutputConfigurationWindowController() = default;

QString ZNVideoOutputConfigurationWindowController::toolTipForDisplayLatency()
{
    return tr("Sets the display latency compensation in milliseconds. Use this to compensate for latency introduced "
              "in the display chain by devices such as LCD, Plasma displays or Projectors.");
}

QString ZNVideoOutputConfigurationWindowController::toolTipForBufferingTime()
{
    return tr("Sets the buffering time for the device. The device needs to preroll a few frames to work properly.");
}

QStringList ZNVideoOutputConfigurationWindowController::videoOutputNames() const
{
    return m_devices.videoOutputMethodNames();
}

// Starts a new session of the sheet. The stored buffering time is remembered as the one the video
// window is running with; without this call closeSheet would compare against 0 or the previous
// session's value.
void ZNVideoOutputConfigurationWindowController::prepareSheet()
{
    m_videoWindowRestartRequired = false;
    updateTooSmallBuffeingTimeWarningVisibility();
    m_previousBefferingTime = m_defaults.doubleForKey(kBufferingTimeKey);
}

// Reloads everything that depends on the method. It runs at construction, after the user picks a
// method and after the devices change, and it drops a restart request left from before.
void ZNVideoOutputConfigurationWindowController::videoOutputMethodDidChange()
{
    // Validation comes before the method is read, so all that follows works with the method the
    // host settled on.
    m_host.validateCurrentlySelectedVideoMethod();
    const int method = m_host.drawingMethod();
    m_videoWindowRestartRequired = false;
    if (method == 2)
        fillDeviceAndModeComboBoxes();
    else
        resetDeviceAndModeComboBoxes();
    // Outside method 2 the buffering time counts as 0, though the stored value stays untouched for
    // the next switch back. Both times must be loaded before applyLatency, which may add them.
    m_bufferingTimeMSec = method == 2 ? m_defaults.doubleForKey(kBufferingTimeKey) : 0.0;
    m_videoLatencyMSec = m_defaults.doubleForKey(latencyKey(method));
    applyLatency();
    updateTooSmallBuffeingTimeWarningVisibility();
    refreshControls();
}

void ZNVideoOutputConfigurationWindowController::chooseVideoOutputMethod(int method)
{
    m_host.setDrawingMethod(method);
    videoOutputMethodDidChange();
}

// A single dash stands in each disabled box, and index 0 keeps that dash selected.
void ZNVideoOutputConfigurationWindowController::resetDeviceAndModeComboBoxes()
{
    m_indexOfSelectedVideoOutputDevice = 0;
    m_indexOfSelectedVideoOutputDisplayMode = 0;
    m_deviceEnabled = m_modeEnabled = false;
    m_videoDeviceNames = {QStringLiteral("-")};
    m_videoModeNames = {QStringLiteral("-")};
}

// Fills both name lists from the installed devices and the manager's selection; the mode names are
// those of the selected device alone.
void ZNVideoOutputConfigurationWindowController::fillDeviceAndModeComboBoxes()
{
    const auto devices = m_devices.allInstalledDevices();
    const quint64 d = m_devices.indexOfSelectedDevice();
    const quint64 k = m_devices.indexOfSelectedDisplayMode();
    // The device index is tested first because the second test reads devices[d]. With no devices
    // installed, or with a selection beyond the list, both boxes are disabled and the names stay
    // as they were.
    if (d >= devices.size() || k >= devices[d]->mode().size()) {
        m_deviceEnabled = m_modeEnabled = false;
        return;
    }
    m_videoDeviceNames.clear();
    for (const OTDeckLinkDevice* device : devices)
        m_videoDeviceNames << device->deviceName();
    m_videoModeNames.clear();
    for (const auto& mode : devices[d]->mode())
        m_videoModeNames << mode->displayModeName();
    m_indexOfSelectedVideoOutputDevice = int(d);
    m_indexOfSelectedVideoOutputDisplayMode = int(k);
    m_deviceEnabled = m_modeEnabled = true;
}

void ZNVideoOutputConfigurationWindowController::videoOutputDeviceDidChange(int index)
{
    // An empty choice comes as -1, which the cast to quint64 below would turn into a huge index.
    if (index < 0) {
        qCWarning(lcVideoExport) << "Index of video output device is invalid";
        return;
    }
    // Picking the selected entry again ends here; otherwise the mode would fall back to 0 and
    // listeners would be told of a change that did not happen.
    if (m_devices.indexOfSelectedDevice() == quint64(index)) {
        qCInfo(lcVideoExport) << "not changed!";
        return;
    }
    m_indexOfSelectedVideoOutputDevice = index;
    m_devices.setIndexOfSelectedDevice(quint64(index));
    // The old index counted in the previous device's modes, so the new device starts at its first
    // one. Both indices are set before the post, so a listener reads a matching pair.
    m_devices.setIndexOfSelectedDisplayMode(0);
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoOutputDeviceOrDisplayModeDidChangeNotification),
                                             m_devices.notificationSender());
}

// Same checks as for the device, but the device selection stays as it is.
void ZNVideoOutputConfigurationWindowController::videoOutputDisplayModeDidChange(int index)
{
    if (index < 0) {
        qCWarning(lcVideoExport) << "Index of video output display mode is invalid";
        return;
    }
    if (m_devices.indexOfSelectedDisplayMode() == quint64(index)) {
        qCInfo(lcVideoExport) << "not changed!";
        return;
    }
    m_indexOfSelectedVideoOutputDisplayMode = index;
    m_devices.setIndexOfSelectedDisplayMode(quint64(index));
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ZNVideoOutputDeviceOrDisplayModeDidChangeNotification),
                                             m_devices.notificationSender());
}

// Turns the milliseconds into the seconds the host expects. With a latency of 40 ms and a
// buffering time of 100 ms, method 2 gives 0.14 s and the other methods give 0.04 s.
void ZNVideoOutputConfigurationWindowController::applyLatency()
{
    // The card shows a frame the buffering time after it was drawn: in the external method
    // that time counts as latency too, however the sheet got here.
    const double ms = m_host.drawingMethod() == 2 ? m_videoLatencyMSec + m_bufferingTimeMSec : m_videoLatencyMSec;
    m_host.setVideoLatencyTime(ms * 0.001);
}

// Stores the value under the current method's key, so the other methods keep theirs.
void ZNVideoOutputConfigurationWindowController::setVideoLatencyMSec(double ms)
{
    m_videoLatencyMSec = ms;
    m_defaults.setDouble(latencyKey(m_host.drawingMethod()), ms);
    m_defaults.sync();
    applyLatency();
    refreshControls();
}

// The buffering time is part of the latency in method 2, so the host's latency is set again along
// with it.
void ZNVideoOutputConfigurationWindowController::setBufferingTimeMSec(double ms)
{
    m_bufferingTimeMSec = ms;
    m_defaults.setDouble(kBufferingTimeKey, ms);
    m_defaults.sync();
    applyLatency();
    updateTooSmallBuffeingTimeWarningVisibility();
    refreshControls();
}

// Written as a negated comparison so that a NaN also raises the warning. In method 2, 79 ms warns
// and 80 ms does not.
void ZNVideoOutputConfigurationWindowController::updateTooSmallBuffeingTimeWarningVisibility()
{
    m_showWarning = m_host.drawingMethod() == 2 && !(m_bufferingTimeMSec >= 80.0);
}

void ZNVideoOutputConfigurationWindowController::closeSheet()
{
    // Only method 2 uses the buffering time, so only there does a changed one ask for a restart; a
    // NaN on either side counts as changed. The flag is set before done, so whoever reacts to the
    // dialog finishing can already read it.
    if (m_host.drawingMethod() == 2 && (m_bufferingTimeMSec != m_previousBefferingTime ||
                                        std::isnan(m_bufferingTimeMSec) || std::isnan(m_previousBefferingTime)))
        m_videoWindowRestartRequired = true;
    done(1);
}

// The work is put off to the main queue, where widgets may be touched. The sheet can be destroyed
// before the block runs; the guard is then null and the block does nothing.
void ZNVideoOutputConfigurationWindowController::reloadDevices()
{
    mainQueue().post([this, guard = QPointer<QDialog>(this)] {
        if (guard)
            videoOutputMethodDidChange();
    });
}

// Copies the members into the controls, one way only. The flag holds back the setters meanwhile,
// or a stored latency of 12.6 ms would be overwritten by the 13 the slider shows.
void ZNVideoOutputConfigurationWindowController::refreshControls()
{
    m_refreshing = true;
    m_methods->clear();
    m_methods->addItems(videoOutputNames());
    m_methods->setCurrentIndex(m_host.drawingMethod());
    m_deviceBox->clear();
    m_deviceBox->addItems(m_videoDeviceNames);
    m_deviceBox->setCurrentIndex(m_indexOfSelectedVideoOutputDevice);
    m_deviceBox->setEnabled(m_deviceEnabled);
    m_modeBox->clear();
    m_modeBox->addItems(m_videoModeNames);
    m_modeBox->setCurrentIndex(m_indexOfSelectedVideoOutputDisplayMode);
    m_modeBox->setEnabled(m_modeEnabled);
    m_latencySlider->setValue(int(std::lround(m_videoLatencyMSec)));
    m_latency->setValue(m_videoLatencyMSec);
    m_buffering->setValue(m_bufferingTimeMSec);
    m_buffering->setEnabled(m_host.drawingMethod() == 2);
    m_warning->setVisible(m_showWarning);
    m_bufferingLabel->setStyleSheet(m_showWarning ? QStringLiteral("color: red;") : QString());
    m_refreshing = false;
}

} // namespace zn
