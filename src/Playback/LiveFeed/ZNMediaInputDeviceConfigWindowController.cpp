/*
 * Runs a window-modal dialog that borrows the live feed manager's preview host slot. The
 * constructor remembers the current host, installs its own black view, loads the devices into two
 * menus and starts the preview. A pick goes to the manager as an index and the preview is started
 * again; a device change reloads the lists, refills the menus and starts it too. Whichever comes
 * first of closing, rejecting or destroying the dialog gives the slot back to the remembered host.
 */
#include "Playback/LiveFeed/ZNMediaInputDeviceConfigWindowController.h"

#include "Playback/LiveFeed/ZNLiveFeedManager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace zn {

ZNMediaInputDeviceConfigWindowController::ZNMediaInputDeviceConfigWindowController(ZNLiveFeedManager& manager,
                                                                                   QWidget* sheetOwnerWindow)
    : QDialog(sheetOwnerWindow), m_manager(manager)
{
    setObjectName(QStringLiteral("ZNMediaInputDeviceConfigWindowController"));
    setWindowTitle(tr("Live Feed Devices"));
    setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(this);
    m_preview = new QWidget(this);
    m_preview->setObjectName(QStringLiteral("previewView"));
    // A plain QWidget paints its palette's Window colour only with this on; without it the black
    // set below would not show.
    m_preview->setAutoFillBackground(true);
    QPalette black = m_preview->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_preview->setPalette(black);
    m_preview->setMinimumSize(384, 216);
    layout->addWidget(m_preview, 1);

    auto* form = new QFormLayout;
    m_video = new QComboBox(this);
    m_video->setObjectName(QStringLiteral("videoInputButton"));
    m_audio = new QComboBox(this);
    m_audio->setObjectName(QStringLiteral("audioInputButton"));
    form->addRow(tr("Camera:"), m_video);
    form->addRow(tr("Microphone:"), m_audio);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* toggleButton = buttons->addButton(tr("Start/Stop Preview"), QDialogButtonBox::ActionRole);
    toggleButton->setObjectName(QStringLiteral("toggleButton"));
    QPushButton* closeButton = buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);

    // activated comes only from the user's own choice, so refilling the menus does not come back
    // here as a selection.
    connect(m_video, &QComboBox::activated, this, [this](int index) {
        m_manager.setIndexOfSelectedVideoInputDevice(index);
        selectedDeviceDidChange();
    });
    connect(m_audio, &QComboBox::activated, this, [this](int index) {
        m_manager.setIndexOfSelectedAudioInputDevice(index);
        selectedDeviceDidChange();
    });
    connect(toggleButton, &QPushButton::clicked, this, &ZNMediaInputDeviceConfigWindowController::toggle);
    connect(closeButton, &QPushButton::clicked, this, &ZNMediaInputDeviceConfigWindowController::closeSheet);
    // Escape and the title bar's close button end in reject(), not in closeSheet(). The host check
    // skips this when the picture has already been given back.
    connect(this, &QDialog::rejected, this, [this] {
        if (m_manager.currentPreviewLayerHolderView() == m_preview)
            closeSheet();
    });

    // Read before the slot is overwritten, or the dialog would later hand the picture back to
    // itself. The QPointer turns null if that view is deleted meanwhile.
    m_previousPreviewingView = m_manager.currentPreviewLayerHolderView();
    m_manager.setCurrentPreviewLayerHolderView(m_preview);
    m_manager.reloadDevices();
    reloadDeviceMenus();
    m_manager.startPreviewing();
    m_devicesObserver = ScopedObserver(NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(kZNLiveFeedManagerDeviceConnectionDidChangeNotification), &m_manager,
        [this](const Notification&) {
            m_manager.reloadDevices();
            reloadDeviceMenus();
            m_manager.startPreviewing();
        },
        this));
}

ZNMediaInputDeviceConfigWindowController::~ZNMediaInputDeviceConfigWindowController()
{
    // After closeSheet() the host is no longer m_preview and nothing happens. Otherwise the slot
    // is handed back here, before the base class deletes m_preview as a child. The manager must
    // outlive the dialog.
    if (m_manager.currentPreviewLayerHolderView() == m_preview)
        m_manager.setCurrentPreviewLayerHolderView(m_previousPreviewingView);
}

void ZNMediaInputDeviceConfigWindowController::reloadDeviceMenus()
{
    const auto fill = [](QComboBox* menu, const std::vector<ZNCaptureDevice>& devices, qint64 selected) {
        const QSignalBlocker block(menu);
        menu->clear();
        // Items keep the order of the device list, because the activated handlers pass an item's
        // index on as the device's index.
        for (const ZNCaptureDevice& device : devices)
            menu->addItem(device.localizedName);
        menu->setCurrentIndex(int(selected));
    };
    fill(m_video, m_manager.videoInputDevices(), m_manager.indexOfSelectedVideoInputDevice());
    fill(m_audio, m_manager.audioInputDevices(), m_manager.indexOfSelectedAudioInputDevice());
}

void ZNMediaInputDeviceConfigWindowController::selectedDeviceDidChange()
{
    m_manager.startPreviewing();
}

void ZNMediaInputDeviceConfigWindowController::toggle()
{
    ZNCaptureSession* session = m_manager.session();
    if (!session)
        m_manager.startPreviewing();
    else if (session->isRunning())
        session->stopRunning();
    else
        session->startRunning();
}

void ZNMediaInputDeviceConfigWindowController::closeSheet()
{
    // No earlier host detaches the picture, which stops the session.
    m_manager.setCurrentPreviewLayerHolderView(m_previousPreviewingView);
    // From here on the remembered host is gone, so the rejected handler and the destructor check
    // the current host before they hand anything back.
    m_previousPreviewingView = nullptr;
    // When the rejected signal led here the dialog is already hidden, and accept() would report a
    // second result.
    if (isVisible())
        accept();
}

} // namespace zn
