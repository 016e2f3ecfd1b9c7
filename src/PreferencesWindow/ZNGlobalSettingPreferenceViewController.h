#pragma once

#include "Common/Defaults/ZNPreferenceProfile.h"
#include "PreferencesWindow/ZNHostApplicationSettingsView.h"
#include "PreferencesWindow/ZNPreferenceViewController.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PartRegistry.h"

#include <QColor>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace zn {

class NNShortCutKey;
class NNShortCutKeyViewController;
class OTAudioOutputSelector;
class UserDefaults;
class ZNAlphaColorWell;
class ZNDefaultsBinding;
class ZNLanguagePickerPopup;
class ZNPreferenceExportManager;

// Provided (true) by the application when it has a cloud client: the pane's cloud options act only
// then.
inline constexpr PartKey<bool> kZNCloudSettingsAvailablePart{"cloudSettingsAvailable"};

// What the global pane reaches beyond the defaults; the process's own when left empty.
struct ZNGlobalSettingServices {
    std::unique_ptr<ZNHostApplicationSettingsLink> hostLink;
    OTAudioOutputSelector* audioOutputs = nullptr;
};

// The "Global" pane: application-wide settings kept in the user defaults (default language of
// new projects, video window size, timeline and waveform colours, word timing, the four
// customisable shortcuts) and the preference profiles and snapshots.
class ZNGlobalSettingPreferenceViewController : public ZNPreferenceViewController {
    Q_OBJECT
public:
    // The menu item of an outlet name ("playMenuItem"), and every menu item a shortcut must
    // not share its key with.
    using MenuItemLookup = std::function<QAction*(const QString& outlet)>;
    using MenuActions = std::function<QList<QAction*>()>;
    // Opens a folder in the file manager with the given path selected.
    using FolderRevealer = std::function<void(const QString& path)>;

    using Services = ZNGlobalSettingServices;

    ZNGlobalSettingPreferenceViewController(ZNPreferenceExportManager& manager, DocumentLocator locator,
                                            MenuItemLookup menuItem, MenuActions menuActions, Services services = {},
                                            QWidget* parent = nullptr);
    ~ZNGlobalSettingPreferenceViewController() override;

    // The recording options of the dialogue recording, a tab of this pane when provided
    // (kZNRecordingOptionsMaker; the application, at start-up).
    using RecordingOptionsMaker = std::function<QWidget*(QWidget* parent)>;
    QWidget* recordingOptionsViewConotroller() const { return m_recordingOptions; }

    QString viewIdentifier() const override { return QStringLiteral("GlobalPreferences"); }
    QString toolbarItemLabel() const override { return tr("Global"); }
    QIcon toolbarItemImage() const override;
    void viewWillAppear() override;

    QTabWidget* mainTabView() const { return m_tabs; }

    // Default language of new projects.
    void selectDefaultLanguageFromUserDefaults();
    void setDefaultLanguageCode(const QString& code);
    QPushButton* defaultLanguageButton() const { return m_defaultLanguageButton; }

    // Video window size.
    void setPresetSize();
    void syncSizeControls();
    QComboBox* windowSizeOptionButton() const { return m_sizeOption; }
    QComboBox* windowPresetButton() const { return m_presetButton; }
    QSpinBox* windowPresetWidth() const { return m_presetWidth; }
    QSpinBox* windowPresetHeight() const { return m_presetHeight; }

    // Audio output.
    QStringList allAudioOutputDeviceNames() const;
    std::uint64_t indexOfSelectedAudioOutputDevice() const { return m_audioOutputIndex; }
    void setIndexOfSelectedAudioOutputDevice(std::uint64_t index);
    void resetOutputAudioDeviceToDefault();
    QComboBox* audioOutputDeviceButton() const { return m_audioOutput; }

    ZNHostApplicationSettingsView* hostApplicationSettings() const { return m_host; }

    // Speech detection symbols can be switched only while script mark-up is off.
    bool canChangeAdvancedDetectonMode() const;
    QGroupBox* detectionOptionBox() const { return m_detectionOptions; }
    QGroupBox* cloudOptionsBox() const { return m_cloudOptions; }

    // Colours.
    void loadTimelineColoursFromUserDefaults();
    void backToDefaultWaveformColours();
    void backToDefaultTimelineColours();
    void backToDefaultWaveformTrackColour();
    ZNAlphaColorWell* colourWell(const QString& key) const;

    // Shortcuts.
    void configureShortcutKeyCustomisers();
    const std::vector<NNShortCutKeyViewController*>& shortCutControllers() const { return m_shortCuts; }

    // Profiles and snapshots.
    void loadPresets();
    const QList<ZNPreferenceProfile>& profileItems() const { return m_profiles; }
    QListWidget* profileList() const { return m_profileList; }
    void selectProfileAtIndex(int index);
    void profileSelectionDidChange();
    void refreshSelectedProfileToCurrent();
    void confirmAddProfileItem(const QString& name);
    void removeProfileItem();
    QString proposedExportName() const;
    void confirmExportName(const QString& name);
    void importPrefProfile();
    void makeCurrentProfileAsDefault();
    void restoreToFactoryDefault();
    void updateSnapshotSize();
    qint64 snapshotSize() const { return m_snapshotSize; }
    void revealSnapshotFolder();
    void removeAllSnapshots();
    // The current project's snapshots, after the project's own question on this pane's window.
    void removeSnapshotsForCurrentProject();
    QPushButton* removeProjectSnapshotsButton() const { return m_removeProjectSnapshots; }
    void setFolderRevealer(FolderRevealer revealer) { m_reveal = std::move(revealer); }

signals:
    void snapshotSizeUpdated(qint64 bytes);

private:
    QWidget* makeGeneralTab();
    QWidget* makeColoursTab();
    QWidget* makeOptionsTab();
    void syncDetectionControls();
    void audioOutputDevicesDidChange();
    void showSelectedAudioOutputDevice(std::uint64_t index);
    QWidget* makeShortcutsTab();
    QWidget* makeProfilesTab();
    void storeColour(const QString& key, const QColor& colour);
    void shortCutDidChange(NNShortCutKeyViewController* controller, const NNShortCutKey& key);
    void shortCutWasInvalid(NNShortCutKeyViewController* controller, const QString& reason);
    void showProfiles();
    void addProfile(ZNPreferenceProfile profile);
    bool presetFolderOrPresentError(QString* folder);

    ZNPreferenceExportManager& m_manager;
    UserDefaults& m_defaults;
    MenuItemLookup m_menuItem;
    MenuActions m_menuActions;
    FolderRevealer m_reveal;
    std::unique_ptr<ZNHostApplicationSettingsLink> m_hostLink;
    OTAudioOutputSelector& m_audioOutputs;
    std::uint64_t m_audioOutputIndex = 0;
    QComboBox* m_audioOutput = nullptr;
    ZNHostApplicationSettingsView* m_host = nullptr;
    QTabWidget* m_tabs = nullptr;
    QPushButton* m_defaultLanguageButton = nullptr;
    QPointer<ZNLanguagePickerPopup> m_languagePicker;
    QComboBox* m_sizeOption = nullptr;
    QComboBox* m_presetButton = nullptr;
    QSpinBox* m_presetWidth = nullptr;
    QSpinBox* m_presetHeight = nullptr;
    QComboBox* m_wordTiming = nullptr;
    std::vector<std::pair<QString, ZNAlphaColorWell*>> m_colourWells;
    std::vector<NNShortCutKeyViewController*> m_shortCuts;
    // While a customiser goes back to its default after a refused key: a refused default is
    // then reported, not reset again.
    NNShortCutKeyViewController* m_resetting = nullptr;
    QString m_defaultRefusal;
    QList<ZNPreferenceProfile> m_profiles;
    QListWidget* m_profileList = nullptr;
    QLabel* m_snapshotSizeLabel = nullptr;
    QPushButton* m_removeProjectSnapshots = nullptr;
    qint64 m_snapshotSize = 0;
    std::vector<ScopedObserver> m_observers;
    QWidget* m_recordingOptions = nullptr;
    QCheckBox* m_showDetectionSymbol = nullptr;
    QGroupBox* m_detectionOptions = nullptr;
    QGroupBox* m_cloudOptions = nullptr;
    ZNDefaultsBinding* m_binding = nullptr;
};

inline constexpr PartKey<ZNGlobalSettingPreferenceViewController::RecordingOptionsMaker> kZNRecordingOptionsMaker{
    "recordingOptionsMaker"};

} // namespace zn
