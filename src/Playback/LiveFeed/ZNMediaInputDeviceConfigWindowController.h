#pragma once

#include "Platform/NotificationCenter.h"

#include <QDialog>
#include <QPointer>

class QComboBox;

namespace zn {

class ZNLiveFeedManager;

// The sheet in which the user picks the live feed's camera and microphone and sees the
// picture. It hosts the feed's preview while open and gives it back to the view that hosted it
// before. Main thread.
class ZNMediaInputDeviceConfigWindowController : public QDialog {
    Q_OBJECT
public:
    ZNMediaInputDeviceConfigWindowController(ZNLiveFeedManager& manager, QWidget* sheetOwnerWindow);
    ~ZNMediaInputDeviceConfigWindowController() override;

    QWidget* previewView() const { return m_preview; }
    QComboBox* videoInputButton() const { return m_video; }
    QComboBox* audioInputButton() const { return m_audio; }

    void selectedDeviceDidChange();
    // Starts the preview's session when stopped, stops it when it runs.
    void toggle();
    // Gives the picture back to its earlier host and ends the sheet.
    void closeSheet();

private:
    void reloadDeviceMenus();

    ZNLiveFeedManager& m_manager;
    QPointer<QWidget> m_previousPreviewingView;
    QWidget* m_preview = nullptr;
    QComboBox* m_video = nullptr;
    QComboBox* m_audio = nullptr;
    ScopedObserver m_devicesObserver;
};

} // namespace zn
