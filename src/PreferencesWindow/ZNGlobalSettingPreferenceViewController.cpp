/*
 * Builds the global preferences pane and moves values between its tabs, the user defaults and the
 * profile files. The constructor creates the tabs first and then fills them, since the fill
 * functions write straight into the widgets. Apart from the tab with the playback and detection
 * options, controls here do not follow the defaults by themselves: code that changes many values
 * at once, such as applying a profile, must call the colour, language and size refreshers
 * afterwards. Shortcut edits come back as signals and update the menu items, while snapshot sizes
 * are added up on a worker thread.
 */
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"

#include "Common/Defaults/ZNPreferenceExportManager.h"
#include "Common/Language/ZNLanguageTemplate.h"
#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Common/WordTimingUpdateLogic/ZNWordTimingUpdaterFactory.h"
#include "Common/ZNDefaultsKeys.h"
#include "Document/ZNAutoSaveManager.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/AlertService.h"
#include "Platform/Ui/FileManager.h"
#include "Platform/UserDefaults.h"
#include "Playback/OTAudioOutputSelector.h"
#include "Playback/ZNPlaybackNotifications.h"
#include "PreferencesWindow/CustomShortCuts/NNKeyPressRecordView.h"
#include "PreferencesWindow/CustomShortCuts/NNShortCutKeyViewController.h"
#include "PreferencesWindow/SettingsWindowsLog.h"
#include "PreferencesWindow/ZNLanguagePickerPopup.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>

namespace zn {

namespace {

// Holds the path of the profile last applied, added or imported; it is removed when the entry
// without a file is applied.
const QString kLastProfilePathKey = QStringLiteral("zn_last_prefs_profile_path");
// Without the dot and in lower case, because it is compared with a lower-cased file suffix.
const QString kProfileExtension = QStringLiteral("znpref");
// The position of "Force window size" in the size list, counted from 0. The stored option is that
// list's index, so reordering the list would change the meaning of stored values and of this
// constant.
constexpr int kForceWindowSize = 4;

// Plain C strings let the table be constexpr. The titles are only marked for translation here and
// are translated when the rows are built. The fallback is written as alpha, red, green, blue, so
// 0xff7f7f7f is an opaque grey.
struct ColourRow {
    const char* key;
    const char* title;
    QRgb fallback;
};

// The colours the pane edits, with the colour each key falls back to.
constexpr ColourRow kColourRows[] = {
    {"zn_waveform_color_hex", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Waveform"), 0xffffffff},
    {"zn_waveform_bg_color_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Waveform background"), 0xff000000},
    {"zn_timeline_bg_color_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Timeline background"), 0xffffffff},
    {"zn_timeline_grid_color_hex", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Timeline grid"),
     0xff7f7f7f},
    {"zn_timeline_h_grid_color_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Timeline horizontal grid"), 0xffaaaaaa},
    {"zn_waveform_track_color_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Waveform in tracks"), 0xff555555},
    {"zn_current_line_highlight_colour",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Current time highlight"), 0xff2ec92e},
    {"zn_timeline_line_highlight_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Current line on the timeline"), 0xff0000ff},
    {"zn_timeline_word_highlight_hex",
     QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Current word on the timeline"), 0xffff0000},
};

// Finds the key's row in the table; the grid key, for example, gives 0xff7f7f7f. A key without a
// row gives black.
QColor fallbackColour(const QString& key)
{
    for (const ColourRow& row : kColourRows) {
        if (key == QLatin1String(row.key))
            return QColor::fromRgba(row.fallback);
    }
    return Qt::black;
}

// One customisable menu command. The name serves both as the defaults key and as the controller's
// object name, and the outlet is what the menu item is looked up by.
struct ShortCutRow {
    const char* name;
    const char* title;
    const char* outlet;
    const char* factory; // the shell's shortcut of the item
};

// The order matters: controllers are created in this order and later matched to their rows by
// index.
constexpr ShortCutRow kShortCutRows[] = {
    {"zn_sc_tl_zoom_in", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Zoom in timeline"),
     "timelineZoomInMenuItem", "Ctrl+]"},
    {"zn_sc_tl_zoom_out", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Zoom out timeline"),
     "timelineZoomOutMenuItem", "Ctrl+["},
    {"zn_sc_play", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Play/Stop"), "playMenuItem",
     "Space"},
    {"zn_sc_play_sel_lines", QT_TRANSLATE_NOOP("zn::ZNGlobalSettingPreferenceViewController", "Play selected lines"),
     "playSelecteLinesMenuItem", "Ctrl+Shift+Return"},
};

// Makes "en_GB" and "en-GB" compare equal. Letter case is left as it is, so the comparison stays
// case-sensitive.
QString normalisedCode(QString code)
{
    return code.replace(u'_', u'-');
}

// The stored preset index within the list, stored back when it was not.
qint64 clampedWindowPreset(UserDefaults& defaults, qsizetype count)
{
    // With five presets a stored 9 becomes 4 and a stored -1 becomes 0. An empty list also gives
    // 0, because the lower bound is applied last.
    const qint64 preset = defaults.integerForKey(QStringLiteral("videoWindowSizePreset"));
    const qint64 clamped = std::max<qint64>(0, std::min<qint64>(preset, count - 1));
    if (clamped != preset) {
        qCInfo(lcSettingsWindows, "Size out of bounds! reset to %lld", clamped);
        defaults.setInteger(QStringLiteral("videoWindowSizePreset"), clamped);
    }
    return clamped;
}

// Only the message is shown, and the answer is ignored, so callers carry on or return without
// waiting for the user.
void presentError(const ZNError& error, QWidget* window)
{
    AlertRequest request;
    request.title = error.message;
    request.style = AlertRequest::Style::Critical;
    AlertService::instance().ask(request, window, [](AlertResponse) {});
}

} // namespace

// The manager, and the audio selector when one is passed in, are kept by reference and must
// outlive the pane. A host link is taken over from the services if given; otherwise one is made
// for this process. The defaults are the manager's own, so profiles and controls work on the same
// store.
ZNGlobalSettingPreferenceViewController::ZNGlobalSettingPreferenceViewController(ZNPreferenceExportManager& manager,
                                                                                 DocumentLocator locator,
                                                                                 MenuItemLookup menuItem,
                                                                                 MenuActions menuActions,
                                                                                 Services services, QWidget* parent)
    : ZNPreferenceViewController(std::move(locator), parent), m_manager(manager), m_defaults(manager.userDefaults()),
      m_menuItem(std::move(menuItem)), m_menuActions(std::move(menuActions)),
      m_reveal([](const QString& path) { revealInFileManager(path); }),
      m_hostLink(services.hostLink ? std::move(services.hostLink) : ZNHostApplicationSettingsLink::makeForProcess()),
      m_audioOutputs(services.audioOutputs ? *services.audioOutputs : OTAudioOutputSelector::sharedSelector())
{
    setObjectName(viewIdentifier());
    auto* layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("mainTabView"));
    layout->addWidget(m_tabs);
    m_tabs->addTab(makeGeneralTab(), tr("General"));
    m_tabs->addTab(makeOptionsTab(), tr("Playback && Detection"));
    m_tabs->addTab(makeColoursTab(), tr("Colours"));
    m_tabs->addTab(makeShortcutsTab(), tr("Shortcuts"));
    m_host = new ZNHostApplicationSettingsView(*m_hostLink, m_defaults);
    // A change of the host's output port reloads the colour wells from the defaults.
    connect(m_host, &ZNHostApplicationSettingsView::outputPortSelectionDidChange, this,
            &ZNGlobalSettingPreferenceViewController::loadTimelineColoursFromUserDefaults);
    m_tabs->addTab(m_host, tr("Host Application"));
    // The recording tab appears only if a maker for it is registered by the time the pane is
    // constructed.
    if (const RecordingOptionsMaker makeRecordingOptions = part(kZNRecordingOptionsMaker)) {
        m_recordingOptions = makeRecordingOptions(m_tabs);
        m_tabs->addTab(m_recordingOptions, tr("Recording"));
    }
    m_tabs->addTab(makeProfilesTab(), tr("Profiles"));

    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(kZNDidChangeSnapshotNotification), nullptr,
        [this](const Notification&) { updateSnapshotSize(); }, this));
    m_observers.emplace_back(center.addObserver(
        QString::fromLatin1(OTAudidoOutputSelectorConnectedDevicesDidChangeNotification), &m_audioOutputs,
        [this](const Notification&) { audioOutputDevicesDidChange(); }, this));
    // These calls come after all tabs are built because they write to the language button, the
    // size boxes, the colour wells and the snapshot label.
    selectDefaultLanguageFromUserDefaults();
    syncSizeControls();
    configureShortcutKeyCustomisers();
    loadTimelineColoursFromUserDefaults();
    updateSnapshotSize();
}

ZNGlobalSettingPreferenceViewController::~ZNGlobalSettingPreferenceViewController() = default;

QIcon ZNGlobalSettingPreferenceViewController::toolbarItemImage() const
{
    return style()->standardIcon(QStyle::SP_ComputerIcon);
}

// Mark-up mode and the current document can change while the pane is hidden, so what depends on
// them is worked out again on each showing. Without a document, or without its command set, the
// project's snapshot button is disabled.
void ZNGlobalSettingPreferenceViewController::viewWillAppear()
{
    m_tabs->setFocus();
    syncDetectionControls();
    ZNControlledDocument* current = document();
    m_removeProjectSnapshots->setEnabled(current && current->documentCommands());
}

// --- General

QWidget* ZNGlobalSettingPreferenceViewController::makeGeneralTab()
{
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    m_defaultLanguageButton = new QPushButton(tab);
    m_defaultLanguageButton->setObjectName(QStringLiteral("defaultLanguageButton"));
    connect(m_defaultLanguageButton, &QPushButton::clicked, this, [this] {
        // Created on the first click and reused after that, so the completion is set just once.
        if (!m_languagePicker) {
            m_languagePicker = new ZNLanguagePickerPopup(this);
            m_languagePicker->setCompletion([this](const QString& code) { setDefaultLanguageCode(code); });
        }
        m_languagePicker->showRelativeTo(m_defaultLanguageButton);
    });
    form->addRow(tr("Default language of new projects:"), m_defaultLanguageButton);

    m_sizeOption = new QComboBox(tab);
    m_sizeOption->setObjectName(QStringLiteral("windowSizeOptionButton"));
    m_sizeOption->addItems({tr("Quarter of the video size"), tr("Half of the video size"), tr("Same as the video size"),
                            tr("Double the video size"), tr("Force window size")});
    m_sizeOption->setCurrentIndex(int(m_defaults.integerForKey(QStringLiteral("videoWindowSizeOption"))));
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so
    // syncSizeControls can set the index without coming back here.
    connect(m_sizeOption, &QComboBox::activated, this, [this](int index) {
        m_defaults.setInteger(QStringLiteral("videoWindowSizeOption"), index);
        syncSizeControls();
    });
    form->addRow(tr("Video window size:"), m_sizeOption);

    m_presetButton = new QComboBox(tab);
    m_presetButton->setObjectName(QStringLiteral("windowPresetButton"));
    m_presetButton->addItems(ZNProjectSetting::windowPresetNames());
    // The order counts: the preset is stored first because setPresetSize reads it from the
    // defaults, and the controls are refreshed last to show the width and height it wrote.
    connect(m_presetButton, &QComboBox::activated, this, [this](int index) {
        m_defaults.setInteger(QStringLiteral("videoWindowSizePreset"), index);
        setPresetSize();
        syncSizeControls();
    });
    form->addRow(tr("Window size preset:"), m_presetButton);

    auto* size = new QHBoxLayout;
    m_presetWidth = new QSpinBox(tab);
    m_presetHeight = new QSpinBox(tab);
    for (auto [box, key] : {std::pair{m_presetWidth, "videoWindowSizePresetWidth"},
                            std::pair{m_presetHeight, "videoWindowSizePresetHeight"}}) {
        // Range and value are set before the connection, so opening the pane writes nothing. A
        // stored width of 50 is shown as 100 and stays 50 until the user edits the box.
        box->setRange(100, 8192);
        box->setValue(int(m_defaults.integerForKey(QLatin1String(key))));
        connect(box, &QSpinBox::valueChanged, this,
                [this, key = QString::fromLatin1(key)](int value) { m_defaults.setInteger(key, value); });
        size->addWidget(box);
    }
    m_presetWidth->setObjectName(QStringLiteral("windowPresetWidth"));
    m_presetHeight->setObjectName(QStringLiteral("windowPresetHeight"));
    form->addRow(tr("Custom size (width × height):"), size);

    m_wordTiming = new QComboBox(tab);
    m_wordTiming->setObjectName(QStringLiteral("wordTimingLogicButton"));
    ZNWordTimingUpdaterFactory& factory = ZNWordTimingUpdaterFactory::sharedFactory();
    // The names and the selected index come from the same factory, so a row number here is also
    // the factory's index.
    m_wordTiming->addItems(factory.possibleWordTimingUpdaterNames());
    m_wordTiming->setCurrentIndex(int(factory.indexOfCurrentlySelectedWordTimingUpdater()));
    connect(m_wordTiming, &QComboBox::activated, this, [](int index) {
        ZNWordTimingUpdaterFactory::sharedFactory().setIndexOfCurrentlySelectedWordTimingUpdater(index);
    });
    form->addRow(tr("Word timing:"), m_wordTiming);

    auto* useCustom = new QCheckBox(tr("Play through a chosen output instead of the system's"), tab);
    useCustom->setObjectName(QStringLiteral("useCustomAudioOutputCheckBox"));
    useCustom->setChecked(m_defaults.boolForKey(QStringLiteral("zn_use_custom_audio_output")));
    connect(useCustom, &QCheckBox::toggled, this,
            [this](bool on) { m_defaults.setBool(QStringLiteral("zn_use_custom_audio_output"), on); });
    form->addRow(tr("Audio output:"), useCustom);
    auto* output = new QHBoxLayout;
    m_audioOutput = new QComboBox(tab);
    m_audioOutput->setObjectName(QStringLiteral("audioOutputDeviceButton"));
    m_audioOutput->setPlaceholderText(tr("No audio output found"));
    connect(m_audioOutput, &QComboBox::activated, this,
            [this](int index) { setIndexOfSelectedAudioOutputDevice(std::uint64_t(index)); });
    output->addWidget(m_audioOutput, 1);
    auto* reset = new QPushButton(tr("Reset"), tab);
    reset->setObjectName(QStringLiteral("resetOutputAudioDeviceButton"));
    connect(reset, &QPushButton::clicked, this, [this] { resetOutputAudioDeviceToDefault(); });
    output->addWidget(reset);
    form->addRow(QString(), output);
    // Fills the device list, which needs the combo box created above.
    audioOutputDevicesDidChange();
    return tab;
}

QStringList ZNGlobalSettingPreferenceViewController::allAudioOutputDeviceNames() const
{
    QStringList names;
    for (const OTAudioOutputDevice& device : m_audioOutputs.audioOutputDevices())
        names << device.name;
    return names;
}

// For a choice made by the user: it goes to the selector first and is then shown. Code that merely
// reflects the selector's state calls showSelectedAudioOutputDevice instead.
void ZNGlobalSettingPreferenceViewController::setIndexOfSelectedAudioOutputDevice(std::uint64_t index)
{
    m_audioOutputs.setIndexOfSelectedOutputDevice(index);
    showSelectedAudioOutputDevice(index);
}

// The selector's own choice, shown without handing it back (which would store it again).
void ZNGlobalSettingPreferenceViewController::showSelectedAudioOutputDevice(std::uint64_t index)
{
    m_audioOutputIndex = index;
    const QSignalBlocker block(m_audioOutput);
    // Compared as unsigned 64-bit before narrowing, so a huge index cannot wrap into a valid row.
    // With two devices, index 1 selects the second, while index 2 or above gives -1 and the
    // placeholder text shows.
    m_audioOutput->setCurrentIndex(index < std::uint64_t(m_audioOutput->count()) ? int(index) : -1);
}

// Rebuilds the list from the selector, at construction and again when the connected devices
// change. The selection is read afresh afterwards, since old positions may mean other devices now.
void ZNGlobalSettingPreferenceViewController::audioOutputDevicesDidChange()
{
    {
        // Clearing the box and filling it again moves the current index; blocking keeps those
        // passing values from being signalled.
        const QSignalBlocker block(m_audioOutput);
        m_audioOutput->clear();
        m_audioOutput->addItems(allAudioOutputDeviceNames());
    }
    m_audioOutput->setEnabled(m_audioOutput->count() > 0);
    showSelectedAudioOutputDevice(m_audioOutputs.indexOfSelectedOutputDevice());
}

// The remembered device is removed before the selector searches again, and the index it arrives at
// is then read back for display.
void ZNGlobalSettingPreferenceViewController::resetOutputAudioDeviceToDefault()
{
    m_defaults.removeObject(QStringLiteral("zn_last_default_audio_output"));
    m_audioOutputs.findLastIndexOfSelectedOutputDevice();
    showSelectedAudioOutputDevice(m_audioOutputs.indexOfSelectedOutputDevice());
}

// The language is the stored code, else the system locale, else "en". Both sides are normalised,
// so a locale of "de_DE" finds a template coded "de-DE". If no template matches, the button shows
// the code itself and nothing stored is changed.
void ZNGlobalSettingPreferenceViewController::selectDefaultLanguageFromUserDefaults()
{
    QString code = m_defaults.stringForKey(kZNDefaultLanguageCodeKey);
    if (code.isEmpty())
        code = QLocale().name();
    if (code.isEmpty())
        code = QStringLiteral("en");
    code = normalisedCode(code);
    for (const ZNLanguageTemplate& language : ZNLanguageTemplate::possibleLanguageTemplates()) {
        if (normalisedCode(language.code()) == code) {
            m_defaultLanguageButton->setText(language.description() + QStringLiteral(" ..."));
            return;
        }
    }
    m_defaultLanguageButton->setText(code + QStringLiteral(" ..."));
}

// The button's text is derived again from the stored value, so it follows the same matching as at
// start-up.
void ZNGlobalSettingPreferenceViewController::setDefaultLanguageCode(const QString& code)
{
    m_defaults.setString(kZNDefaultLanguageCodeKey, code);
    m_defaults.sync();
    selectDefaultLanguageFromUserDefaults();
}

// Copies the chosen preset's dimensions into the width and height keys. A preset of 0 × 0 stands
// for a custom size and leaves both keys alone, so the user's own numbers survive.
void ZNGlobalSettingPreferenceViewController::setPresetSize()
{
    const QList<QSize> presets = ZNProjectSetting::windowPresets();
    const qint64 clamped = clampedWindowPreset(m_defaults, presets.size());
    const QSize size = presets.value(int(clamped));
    if (!size.isNull()) {
        m_defaults.setInteger(QStringLiteral("videoWindowSizePresetWidth"), size.width());
        m_defaults.setInteger(QStringLiteral("videoWindowSizePresetHeight"), size.height());
    }
}

// Brings the size controls in line with the defaults. The preset list is usable only with the
// forced option, and the width and height only when the preset is also the 0 × 0 one: option 4
// with such a preset enables all three, option 2 none. It can write as well, since an out-of-range
// preset is stored back corrected.
void ZNGlobalSettingPreferenceViewController::syncSizeControls()
{
    const bool forced = m_defaults.integerForKey(QStringLiteral("videoWindowSizeOption")) == kForceWindowSize;
    const QList<QSize> presets = ZNProjectSetting::windowPresets();
    const qint64 clamped = clampedWindowPreset(m_defaults, presets.size());
    const bool custom = presets.value(int(clamped)).isNull();
    m_sizeOption->setCurrentIndex(int(m_defaults.integerForKey(QStringLiteral("videoWindowSizeOption"))));
    m_presetButton->setCurrentIndex(int(clamped));
    m_presetButton->setEnabled(forced);
    // The blockers last to the end of the function; without them, setting the boxes would store a
    // value that had merely been clamped to their range.
    const QSignalBlocker blockWidth(m_presetWidth);
    const QSignalBlocker blockHeight(m_presetHeight);
    m_presetWidth->setValue(int(m_defaults.integerForKey(QStringLiteral("videoWindowSizePresetWidth"))));
    m_presetHeight->setValue(int(m_defaults.integerForKey(QStringLiteral("videoWindowSizePresetHeight"))));
    m_presetWidth->setEnabled(custom && forced);
    m_presetHeight->setEnabled(custom && forced);
}

// --- Colours

QWidget* ZNGlobalSettingPreferenceViewController::makeColoursTab()
{
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    // Each well is named after its defaults key and stores its colour as soon as it changes. The
    // wells hold no stored colour yet; loadTimelineColoursFromUserDefaults supplies it once the
    // tabs exist.
    for (const ColourRow& row : kColourRows) {
        auto* well = new ZNAlphaColorWell(tab);
        const QString key = QString::fromLatin1(row.key);
        well->setObjectName(key);
        connect(well, &ZNAlphaColorWell::colorChanged, this,
                [this, key](const QColor& colour) { storeColour(key, colour); });
        m_colourWells.emplace_back(key, well);
        form->addRow(tr(row.title), well);
    }
    auto* resets = new QHBoxLayout;
    // Pairs each button's title with the member function it runs, so one loop can create and
    // connect all three.
    for (auto [title, reset] :
         {std::pair{tr("Default waveform colours"),
                    &ZNGlobalSettingPreferenceViewController::backToDefaultWaveformColours},
          std::pair{tr("Default timeline colours"),
                    &ZNGlobalSettingPreferenceViewController::backToDefaultTimelineColours},
          std::pair{tr("Default track colour"),
                    &ZNGlobalSettingPreferenceViewController::backToDefaultWaveformTrackColour}}) {
        auto* button = new QPushButton(title, tab);
        connect(button, &QPushButton::clicked, this, reset);
        resets->addWidget(button);
    }
    auto* scale = new QPushButton(tr("Reset waveform scale"), tab);
    // Writes only the default; no control in this tab shows the scale, so there is nothing to
    // refresh.
    connect(scale, &QPushButton::clicked, this,
            [this] { m_defaults.setDouble(QStringLiteral("zn_waveform_scale"), 1.0); });
    resets->addWidget(scale);
    form->addRow(resets);
    return tab;
}

// Gives null for a key that is not in the colour table, so callers have to check.
ZNAlphaColorWell* ZNGlobalSettingPreferenceViewController::colourWell(const QString& key) const
{
    for (const auto& [wellKey, well] : m_colourWells) {
        if (wellKey == key)
            return well;
    }
    return nullptr;
}

// The text must stay in a form that colorFromHexadecimalValue can read, as the wells are loaded
// back through it.
void ZNGlobalSettingPreferenceViewController::storeColour(const QString& key, const QColor& colour)
{
    m_defaults.setString(key, hexadecimalValueOfAnNSColor(colour));
}

// Refreshes all the wells, not just the timeline ones. Signals are blocked while a colour is set,
// because a fallback on show would otherwise be stored as though the user had picked it.
void ZNGlobalSettingPreferenceViewController::loadTimelineColoursFromUserDefaults()
{
    for (const auto& [key, well] : m_colourWells) {
        const QString text = m_defaults.stringForKey(key);
        const QSignalBlocker block(well);
        well->setColor(text.isEmpty() ? fallbackColour(key) : colorFromHexadecimalValue(text));
    }
}

// Stores the fallback colours explicitly instead of removing the keys, then reloads, since storing
// does not update the wells.
void ZNGlobalSettingPreferenceViewController::backToDefaultWaveformColours()
{
    for (const char* key : {"zn_waveform_bg_color_hex", "zn_waveform_color_hex"})
        storeColour(QLatin1String(key), fallbackColour(QLatin1String(key)));
    loadTimelineColoursFromUserDefaults();
}

// Resets the background and the two grid colours. The highlight colours for the current time, line
// and word are left as they are.
void ZNGlobalSettingPreferenceViewController::backToDefaultTimelineColours()
{
    for (const char* key : {"zn_timeline_bg_color_hex", "zn_timeline_grid_color_hex", "zn_timeline_h_grid_color_hex"})
        storeColour(QLatin1String(key), fallbackColour(QLatin1String(key)));
    loadTimelineColoursFromUserDefaults();
}

void ZNGlobalSettingPreferenceViewController::backToDefaultWaveformTrackColour()
{
    storeColour(QStringLiteral("zn_waveform_track_color_hex"),
                fallbackColour(QStringLiteral("zn_waveform_track_color_hex")));
    loadTimelineColoursFromUserDefaults();
}

// --- Shortcuts

QWidget* ZNGlobalSettingPreferenceViewController::makeShortcutsTab()
{
    auto* tab = new QWidget;
    auto* form = new QFormLayout(tab);
    for (const ShortCutRow& row : kShortCutRows) {
        auto* controller = new NNShortCutKeyViewController(m_defaults, tab);
        controller->setObjectName(QLatin1String(row.name));
        m_shortCuts.push_back(controller);
        form->addRow(tr(row.title), controller);
    }
    auto* note = new QLabel(tr("Click a field and press the keys of the new shortcut."), tab);
    note->setWordWrap(true);
    form->addRow(note);
    return tab;
}

// Gives each controller its default key, menu item and name. It relies on the controllers having
// been added in table order, one for each row.
void ZNGlobalSettingPreferenceViewController::configureShortcutKeyCustomisers()
{
    for (size_t i = 0; i < m_shortCuts.size(); ++i) {
        NNShortCutKeyViewController* controller = m_shortCuts[i];
        const ShortCutRow& row = kShortCutRows[i];
        // May be null, if there is no lookup or it finds nothing. The shortcut can still be edited
        // and stored; there is then just no menu item to update.
        QAction* item = m_menuItem ? m_menuItem(QLatin1String(row.outlet)) : nullptr;
        // Takes the first key combination of the sequence: "Ctrl+Shift+Return" splits into the
        // Return key and the Ctrl and Shift modifiers. The text must parse, since an empty
        // sequence has no element 0.
        const QKeyCombination combination =
            QKeySequence::fromString(QLatin1String(row.factory), QKeySequence::PortableText)[0];
        controller->setDefaultShortCutKey(
            NNShortCutKey::shortCutKeyWithKeyCode(combination.key(), combination.keyboardModifiers()));
        controller->setAssociatedMenuItem(item);
        controller->setMenuActions(m_menuActions);
        // Has to follow the default key: setting the name loads the stored shortcut at once and
        // falls back to the default.
        controller->setShortCutUserDefaultName(QLatin1String(row.name));
        // Drops the connections from an earlier call, so that configuring again does not handle
        // each change twice.
        disconnect(controller, nullptr, this, nullptr);
        connect(controller, &NNShortCutKeyViewController::didChangeShortCut, this,
                &ZNGlobalSettingPreferenceViewController::shortCutDidChange);
        connect(controller, &NNShortCutKeyViewController::didTryToChangeToInvalidShortCut, this,
                [this](NNShortCutKeyViewController* c, const NNShortCutKey&, const QString& reason) {
                    shortCutWasInvalid(c, reason);
                });
    }
}

// Puts the new key on the live menu item. The controller emits this signal just before it saves,
// so storing is not done here.
void ZNGlobalSettingPreferenceViewController::shortCutDidChange(NNShortCutKeyViewController* controller,
                                                                const NNShortCutKey& key)
{
    if (QAction* item = controller->associatedMenuItem())
        item->setShortcut(key.keyEquivalent());
}

// Puts the default back after a refused key and then tells the user. resetToDefault runs the
// default through the same check and can emit the refusal signal again before it returns. That
// nested call lands here too; m_resetting recognises it, which prevents endless recursion and a
// second alert.
void ZNGlobalSettingPreferenceViewController::shortCutWasInvalid(NNShortCutKeyViewController* controller,
                                                                 const QString& reason)
{
    if (m_resetting == controller) {
        // The default itself is refused: told with the first refusal, not reset again.
        m_defaultRefusal = reason;
        return;
    }
    m_resetting = controller;
    // Cleared before the reset, so that a reason left from an earlier refusal is not added to this
    // message.
    m_defaultRefusal.clear();
    controller->resetToDefault();
    m_resetting = nullptr;
    AlertRequest request;
    request.title = tr("Invalid Shortcut");
    request.message = reason;
    // Set only if the nested call happened. The alert then has two lines: why the recorded key was
    // refused, and why the default was.
    if (!m_defaultRefusal.isEmpty())
        request.message += u'\n' + tr("The default shortcut cannot be used either: %1").arg(m_defaultRefusal);
    request.style = AlertRequest::Style::Critical;
    AlertService::instance().ask(request, window(), [](AlertResponse) {});
}

// --- Profiles and snapshots

QWidget* ZNGlobalSettingPreferenceViewController::makeProfilesTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    auto* profiles = new QGroupBox(tr("Preference profiles"), tab);
    auto* profilesLayout = new QHBoxLayout(profiles);
    m_profileList = new QListWidget(profiles);
    m_profileList->setObjectName(QStringLiteral("profileList"));
    // Activating a row applies its profile, while merely selecting one changes no settings.
    connect(m_profileList, &QListWidget::itemActivated, this, [this] { profileSelectionDidChange(); });
    profilesLayout->addWidget(m_profileList, 1);
    auto* buttons = new QVBoxLayout;
    // Captures local variables by reference, so it may be used only inside this function. The
    // button is returned for callers that need more than its click action, like the remove button
    // below.
    auto button = [&](const char* name, const QString& title, std::function<void()> action) {
        auto* b = new QPushButton(title, profiles);
        b->setObjectName(QLatin1String(name));
        connect(b, &QPushButton::clicked, this, std::move(action));
        buttons->addWidget(b);
        return b;
    };
    button("applyProfileButton", tr("Apply"), [this] { profileSelectionDidChange(); });
    button("addProfileButton", tr("Add…"), [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("New Profile"), tr("Name of the profile:"),
                                                   QLineEdit::Normal, tr("New Profile"), &ok);
        if (ok)
            confirmAddProfileItem(name);
    });
    button("refreshProfileButton", tr("Update to Current"), [this] { refreshSelectedProfileToCurrent(); });
    QPushButton* remove = button("removeProfileButton", tr("Remove"), [this] { removeProfileItem(); });
    // Row 0 is the built-in entry and -1 means no selection; neither can be removed. The
    // connection is made while the list is empty, so the first fill already sets the button's
    // state.
    connect(m_profileList, &QListWidget::currentRowChanged, remove, [remove](int row) { remove->setEnabled(row > 0); });
    button("exportProfileButton", tr("Export…"), [this] {
        bool ok = false;
        const QString name = QInputDialog::getText(this, tr("Export Profile"), tr("Name of the profile:"),
                                                   QLineEdit::Normal, proposedExportName(), &ok);
        if (ok)
            confirmExportName(name);
    });
    button("importProfileButton", tr("Import…"), [this] { importPrefProfile(); });
    button("makeDefaultButton", tr("Use for New Projects"), [this] { makeCurrentProfileAsDefault(); });
    button("factoryDefaultsButton", tr("Factory Defaults"), [this] { restoreToFactoryDefault(); });
    buttons->addStretch();
    profilesLayout->addLayout(buttons);
    layout->addWidget(profiles, 1);

    auto* snapshots = new QGroupBox(tr("Snapshots"), tab);
    auto* snapshotsLayout = new QHBoxLayout(snapshots);
    // Stays empty until the first size count has finished on the worker thread.
    m_snapshotSizeLabel = new QLabel(snapshots);
    m_snapshotSizeLabel->setObjectName(QStringLiteral("snapshotSizeTextField"));
    snapshotsLayout->addWidget(m_snapshotSizeLabel, 1);
    auto* reveal = new QPushButton(tr("Show Folder"), snapshots);
    connect(reveal, &QPushButton::clicked, this, [this] { revealSnapshotFolder(); });
    auto* removeAll = new QPushButton(tr("Delete All…"), snapshots);
    removeAll->setObjectName(QStringLiteral("removeAllSnapshotsButton"));
    connect(removeAll, &QPushButton::clicked, this, [this] { removeAllSnapshots(); });
    m_removeProjectSnapshots = new QPushButton(tr("Delete This Project's…"), snapshots);
    m_removeProjectSnapshots->setObjectName(QStringLiteral("removeSnapshotsForCurrentProjectButton"));
    connect(m_removeProjectSnapshots, &QPushButton::clicked, this, [this] { removeSnapshotsForCurrentProject(); });
    snapshotsLayout->addWidget(reveal);
    snapshotsLayout->addWidget(removeAll);
    snapshotsLayout->addWidget(m_removeProjectSnapshots);
    layout->addWidget(snapshots);
    return tab;
}

// An empty path means failure, in which case the error has already been shown and the caller
// simply stops or goes on without the folder.
bool ZNGlobalSettingPreferenceViewController::presetFolderOrPresentError(QString* folder)
{
    ZNError error;
    *folder = ZNPreferenceExportManager::presetFolder(&error);
    if (folder->isEmpty()) {
        presentError(error, window());
        return false;
    }
    return true;
}

// Rebuilds the whole list. Row 0 is an unsaved profile holding the settings as they are at this
// moment, which lets the user return to them after trying others. The profiles found in the preset
// folder follow, sorted by file name.
void ZNGlobalSettingPreferenceViewController::loadPresets()
{
    QList<ZNPreferenceProfile> profiles;
    ZNPreferenceProfile lastUsed(m_manager);
    lastUsed.setName(tr("- Last used"));
    lastUsed.setEditable(false);
    lastUsed.updateToCurrentValues();
    profiles << lastUsed;
    QString folder;
    // If the folder cannot be had, the list still gets its first entry, which showProfiles depends
    // on.
    if (presetFolderOrPresentError(&folder)) {
        const QString defaultPreset = ZNPreferenceExportManager::defaultPresetName() + u'.' + kProfileExtension;
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QFileInfo& entry : entries) {
            // The suffix is matched whatever its case. The profile for new projects lives in the
            // same folder but is left out, as it is written by a separate command.
            if (entry.suffix().toLower() != kProfileExtension || entry.fileName() == defaultPreset)
                continue;
            ZNPreferenceProfile profile(m_manager);
            profile.setURL(entry.absoluteFilePath());
            ZNError error;
            // One unreadable file is logged and skipped, so it does not keep the others from being
            // listed.
            if (!profile.loadProfileFromFile(&error)) {
                qCWarning(lcSettingsWindows).noquote() << "A preference profile could not be read:" << error.message;
                continue;
            }
            profiles << profile;
        }
    }
    m_profiles = profiles;
    showProfiles();
}

// Clearing the list loses the current row, so it is read first. It is then kept within range: -1
// on the first fill becomes 0, and row 3 becomes 2 when three entries remain. There must be at
// least one profile, because std::clamp is undefined when the upper bound is below the lower.
void ZNGlobalSettingPreferenceViewController::showProfiles()
{
    const int row = m_profileList->currentRow();
    m_profileList->clear();
    for (const ZNPreferenceProfile& profile : std::as_const(m_profiles))
        m_profileList->addItem(profile.name());
    m_profileList->setCurrentRow(std::clamp(row, 0, int(m_profiles.size()) - 1));
}

void ZNGlobalSettingPreferenceViewController::selectProfileAtIndex(int index)
{
    m_profileList->setCurrentRow(index);
}

// Applies the current row's profile to the defaults. On failure it shows the error and leaves the
// remembered path as it was. On success it records the path, or removes it for an entry without
// one, and refreshes the controls that do not follow the defaults themselves.
void ZNGlobalSettingPreferenceViewController::profileSelectionDidChange()
{
    const int row = m_profileList->currentRow();
    if (row < 0 || row >= m_profiles.size())
        return;
    const ZNPreferenceProfile& profile = m_profiles.at(row);
    qCInfo(lcSettingsWindows).noquote()
        << QStringLiteral("====> Profile selection changed to '%1'").arg(profile.name());
    ZNError error;
    if (!profile.applyProfile(&error)) {
        presentError(error, window());
        return;
    }
    if (profile.path().isEmpty())
        m_defaults.removeObject(kLastProfilePathKey);
    else
        m_defaults.setString(kLastProfilePathKey, profile.path());
    loadTimelineColoursFromUserDefaults();
    selectDefaultLanguageFromUserDefaults();
    syncSizeControls();
}

// Row 0 is allowed here, unlike in removal: refreshing it makes the present settings the ones to
// return to.
void ZNGlobalSettingPreferenceViewController::refreshSelectedProfileToCurrent()
{
    const int row = m_profileList->currentRow();
    if (row >= 0 && row < m_profiles.size())
        m_profiles[row].updateToCurrentValues();
}

// The name is trimmed before use, and a name of nothing but spaces adds no profile.
void ZNGlobalSettingPreferenceViewController::confirmAddProfileItem(const QString& text)
{
    qCInfo(lcSettingsWindows).noquote() << "Confirmed as name" << text;
    const QString name = text.trimmed();
    if (name.isEmpty())
        return;
    ZNPreferenceProfile profile(m_manager);
    profile.setName(name);
    profile.updateToCurrentValues();
    addProfile(std::move(profile));
}

// Takes the profile by value so that saving can work on this copy, whose path is read only after
// the save has succeeded.
void ZNGlobalSettingPreferenceViewController::addProfile(ZNPreferenceProfile profile)
{
    // A profile that cannot be written stays off the list, so the list shows what is on disk.
    if (!m_manager.saveProfileToPresetLocation(profile, window()))
        return;
    m_profiles << profile;
    m_defaults.setString(kLastProfilePathKey, profile.path());
    showProfiles();
    // Needed because showProfiles keeps the old row; the new profile sits at the end of the list.
    m_profileList->setCurrentRow(int(m_profiles.size()) - 1);
}

// Removes the selected profile, deletes its file and goes back to the built-in entry, whose values
// are then applied.
void ZNGlobalSettingPreferenceViewController::removeProfileItem()
{
    const int row = m_profileList->currentRow();
    if (row <= 0 || row >= m_profiles.size())
        return; // the built-in entry has no file
    const ZNPreferenceProfile profile = m_profiles.takeAt(row);
    const QString path = profile.URL();
    // A file that is already gone does not count as a failure. If deletion fails, the user is
    // told, but the entry still leaves the list.
    if (QFileInfo::exists(path) && !QFile::remove(path)) {
        qCWarning(lcSettingsWindows).noquote() << "The profile file could not be deleted:" << path;
        presentError(
            ZNError(kZNPreferenceProfileWriteError, tr("The profile file “%1” could not be deleted.").arg(path)),
            window());
    }
    showProfiles();
    m_profileList->setCurrentRow(0);
    // profileSelectionDidChange removes this key only after a successful apply; removing it here
    // also covers an apply that fails, so the path of the removed profile is not kept.
    m_defaults.removeObject(kLastProfilePathKey);
    profileSelectionDidChange();
}

// Row 0 carries a label and not a name the user gave, so it proposes the general name, as does an
// empty selection.
QString ZNGlobalSettingPreferenceViewController::proposedExportName() const
{
    const int row = m_profileList->currentRow();
    return row > 0 && row < m_profiles.size() ? m_profiles.at(row).name() : tr("New Profile");
}

// A blank name still exports, under the general name, whereas adding a profile with a blank name
// does nothing.
void ZNGlobalSettingPreferenceViewController::confirmExportName(const QString& text)
{
    const QString name = text.trimmed();
    m_manager.saveForWindow(window(), name.isEmpty() ? tr("New Profile") : name);
}

// The callback may run after the pane has been destroyed, hence the guarded pointer. An empty
// optional means there is no profile to import. Applying comes before adding, so a profile that
// cannot be applied never reaches the list.
void ZNGlobalSettingPreferenceViewController::importPrefProfile()
{
    QPointer<ZNGlobalSettingPreferenceViewController> guard(this);
    m_manager.openForWindow(window(), [guard](std::optional<ZNPreferenceProfile> profile) {
        if (!guard || !profile)
            return;
        ZNError error;
        if (!profile->applyProfile(&error)) {
            presentError(error, guard->window());
            return;
        }
        guard->m_defaults.setString(kLastProfilePathKey, profile->path());
        // If the profile is saved among the presets, this replaces the path stored just above with
        // the path of the saved profile; if not, the earlier one stays.
        guard->addProfile(*profile);
        guard->loadTimelineColoursFromUserDefaults();
    });
}

// Writes the current settings to the one file name that loadPresets skips, so this profile does
// not show up in the list. The confirmation appears only after a successful write.
void ZNGlobalSettingPreferenceViewController::makeCurrentProfileAsDefault()
{
    QString folder;
    if (!presetFolderOrPresentError(&folder))
        return;
    const QString path =
        QDir(folder).filePath(ZNPreferenceExportManager::defaultPresetName() + u'.' + kProfileExtension);
    qCInfo(lcSettingsWindows).noquote() << "Saving to" << path;
    if (!m_manager.writePreferencesToURL(path, ZNPreferenceExportManager::defaultPresetName(), window()))
        return;
    AlertRequest request;
    request.title =
        tr("The current settings have been saved and will be used as default for new projects in the future.");
    request.buttons = {tr("Close")};
    request.style = AlertRequest::Style::Informational;
    AlertService::instance().ask(request, window(), [](AlertResponse) {});
}

// The manager changes the stored values, and the same three refreshers as after applying a profile
// then bring the controls up to date.
void ZNGlobalSettingPreferenceViewController::restoreToFactoryDefault()
{
    m_manager.restoreToFactoryDefaults();
    loadTimelineColoursFromUserDefaults();
    selectDefaultLanguageFromUserDefaults();
    syncSizeControls();
}

// Adds up the snapshot folder's file sizes on a pool thread, so that a large folder does not hold
// up the window. The worker touches no widget: it passes the total back to the application's
// thread, where the guard tells whether the pane still exists. The pane may therefore be closed
// while a count is running.
void ZNGlobalSettingPreferenceViewController::updateSnapshotSize()
{
    const std::optional<QString> folder = ZNAutoSaveManager::defaultSnapshotPath();
    const QString path = folder.value_or(QString());
    QPointer<ZNGlobalSettingPreferenceViewController> guard(this);
    QThreadPool::globalInstance()->start([guard, path] {
        qint64 total = 0;
        // QDir treats an empty path as the current directory, so without this test a missing
        // snapshot folder would count unrelated files. With it, the total is 0.
        if (!path.isEmpty()) {
            // Counts the files directly inside the folder, hidden ones included; subfolders are
            // not entered.
            for (const QFileInfo& entry : QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                total += entry.size();
        }
        QMetaObject::invokeMethod(qApp, [guard, total] {
            if (!guard)
                return;
            guard->m_snapshotSize = total;
            guard->m_snapshotSizeLabel->setText(tr("Snapshots use %1 bytes.").arg(total));
            emit guard->snapshotSizeUpdated(total);
        });
    });
}

// Creates the snapshot folder if needed, so there is something to show. If there is no path or it
// cannot be created, the preset folder is shown instead, and if that is empty too, nothing
// happens.
void ZNGlobalSettingPreferenceViewController::revealSnapshotFolder()
{
    QString path = ZNAutoSaveManager::defaultSnapshotPath().value_or(QString());
    if (path.isEmpty() || !QDir().mkpath(path)) {
        qCWarning(lcSettingsWindows, "Failed to create snapshot path. Application Support Root will be used.");
        ZNError error;
        path = ZNPreferenceExportManager::presetFolder(&error);
    }
    if (!path.isEmpty() && m_reveal)
        m_reveal(path);
}

// Asks first, as the deletion cannot be undone. Button 0 is the first in the request's list, so
// "Delete" must stay ahead of "Cancel". The reply handler captures nothing and so does not depend
// on the pane still being there.
void ZNGlobalSettingPreferenceViewController::removeAllSnapshots()
{
    AlertRequest request;
    request.title = tr("Deleting All Snapshots");
    request.message =
        tr("This will delete all your snapshots and you can't recover them. Do you really want to delete them?");
    request.buttons = {tr("Delete"), tr("Cancel")};
    AlertService::instance().ask(request, window(), [](AlertResponse response) {
        if (response.button == 0)
            ZNAutoSaveManager::removeAllSnapshots();
    });
}

// Hands the job to the current document's command set, passing this window for its alert, so no
// question is asked here. Without a document or a command set it does nothing.
void ZNGlobalSettingPreferenceViewController::removeSnapshotsForCurrentProject()
{
    ZNControlledDocument* current = document();
    if (ZNDocumentCommandSet* commands = current ? current->documentCommands() : nullptr)
        commands->doRemoveSnapshotsWithAlertSheetOn(window());
}

} // namespace zn
