#pragma once

#include "Common/ViewUtilities/ZNRightClickAwareButton.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNViewController.h"
#include "Platform/MainQueue.h"
#include "Platform/NotificationCenter.h"

#include <QHash>
#include <QPointer>

#include <vector>

class QComboBox;
class QMenu;
class QSlider;
class QStackedWidget;
class QToolButton;

namespace zn {

class UserDefaults;
class ZNDocumentCommands;
class ZNTimeCodeTextField;
class ZNTimeCodeView;

// The strip above the editors: transport buttons, the timecode entry, the timeline zoom, the
// overlay and timeline display toggles, audio with its volume, the video window, the record
// button, the default language and the rate menu with loop mode. It owns no project data: each
// control writes to the project's settings, the user defaults or the document's commands, and
// every picture is redrawn from those places when they announce a change.
class ZNMainToolbarController : public ZNViewController, public ZNRightClickAwareButtonTarget {
    Q_OBJECT
public:
    explicit ZNMainToolbarController(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~ZNMainToolbarController() override;

    // The pane under its class name (the application, at start-up).
    static void registerPane();

    void setZnDocument(ZNControlledDocument* document) override;
    // The commands of the document the toolbar drives (tests set them directly).
    void setCommands(ZNDocumentCommands* commands);
    ZNDocumentCommands* commands() const { return m_commands; }
    void close() override;

    ZNTimeCodeTextField* timeCodeTextField() const { return m_timeCodeField; }
    // The read-only timecode shown in the field's place while playing.
    ZNTimeCodeView* timeCodeView() const { return m_timeCodeView; }
    QSlider* timelineScaleSlider() const { return m_zoomSlider; }
    QToolButton* button(const QString& name) const { return m_buttons.value(name); }
    QMenu* rateMenu() const { return m_rateMenu; }
    QComboBox* languagePopUpButton() const { return m_languages; }
    QSlider* volumeControlSlider() const { return m_volumeSlider; }
    QWidget* volumeControlPopover() const { return m_volumePopover; }
    QWidget* waveformScalePopover() const { return m_waveformPopover; }
    QSlider* waveformScaleSlider() const { return m_waveformScaleSlider; }
    // The waveforms' scale back to 1 (the popover's reset control).
    void resetWaveformScale();
    // The waveform-scale slider's steps per unit of scale, and its range.
    static constexpr int kWaveformScaleSteps = 10;
    static constexpr double kWaveformScaleMinimum = 0.1;
    static constexpr double kWaveformScaleMaximum = 10.0;
    // The state the button's picture shows (0 off, 1 on, 2 one, 3 all, 4 MIDI).
    static int pictureState(const QToolButton* button);

    // The zoom slider's integer steps per point per second.
    static constexpr int kZoomScale = 100;
    void syncTimelineSliderValues();
    // The slider's value from the timeline's zoom, writing nothing back.
    void syncTimelineSliderValue();
    void didChangeTimeCodeEntry();
    void volumeSliderDidChange(double volume);
    void didClickToolbarPlayButton(Qt::KeyboardModifiers modifiers);
    void rightButtonDidClick(ZNRightClickAwareButton* button) override;
    void changeDefaultLanguage(int index);
    void findAndSelectDefaultLanguage();
    void syncToolbarsStatus();

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QToolButton* addButton(const QString& name, const QString& icon, int edge, const QString& tip,
                           std::function<void()> action, bool rightClicks = false);
    void setPicture(QToolButton* button, const QString& icon, int edge, int state);
    void redrawPictures();
    void syncPlaybackButtons();
    void syncTimeCodeEntryStatus();
    void syncScrollTextGroup();
    void syncOverlayGroup();
    void syncAudioGroup();
    void syncWaveformScale();
    void syncVideoWindowGroup();
    void syncLoopControls();
    void didChangeUserDefaults();
    void observeDocument();
    void reloadLanguages();
    bool canStartPlayback() const;
    class ZNProjectSetting* setting() const;

    UserDefaults* m_defaults;
    QPointer<ZNDocumentCommands> m_commands;
    ZNTimeCodeTextField* m_timeCodeField = nullptr;
    ZNTimeCodeView* m_timeCodeView = nullptr;
    QStackedWidget* m_timeCodeStack = nullptr;
    QSlider* m_zoomSlider = nullptr;
    QComboBox* m_languages = nullptr;
    QWidget* m_volumePopover = nullptr;
    QSlider* m_volumeSlider = nullptr;
    QToolButton* m_popoverMute = nullptr;
    QWidget* m_waveformPopover = nullptr;
    QSlider* m_waveformScaleSlider = nullptr;
    QWidget* m_cloudActivity = nullptr;
    QMenu* m_rateMenu = nullptr;
    QAction* m_loopItem = nullptr;
    QHash<QString, QToolButton*> m_buttons;
    std::vector<ScopedObserver> m_observers;
    QMetaObject::Connection m_defaultsConnection;
    DelayedCall m_defaultsRedraw; // user-defaults changes redraw once per turn
    bool m_updatingLanguages = false;
};

} // namespace zn
