// The global pane's playback, detection and cloud options: controls bound straight to their
// user-defaults keys, kept in step when another window (the toolbar, the cloud menu) changes them.
#include "PreferencesWindow/ZNGlobalSettingPreferenceViewController.h"

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/PartRegistry.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNDefaultsBinding.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

namespace zn {

namespace {

const QString kMoviePrerollKey = QStringLiteral("movie_preroll");
const QString kFollowsPlaybackKey = QStringLiteral("playhead_follows_playback");
const QString kDetectionModeKey = QStringLiteral("zn_detection_mode_enabled");
const QString kSymbolTrackKey = QStringLiteral("zn_detection_symbols_media_window");
const QString kAlternativeKey = QStringLiteral("zn_detection_alternative_selected");
const QString kSymbolHeightKey = QStringLiteral("zn_detection_symbol_height_ratio");
const QString kButtonSizeKey = QStringLiteral("zn_detection_button_size");
const QString kAutoSyncKey = QStringLiteral("zn_cloud_autosync_enabled");
const QString kAutoSyncIntervalKey = QStringLiteral("zn_cloud_autosync_interval");

// Milliseconds, shown as stored because the slider is bound with the default scale of 1.
constexpr int kMaxMoviePrerollMs = 10000;
// Limits of what the controls show: a stored size of 20 appears as 32, yet stays 20 until the user
// moves the control.
constexpr int kMinButtonSize = 32;
constexpr int kMaxButtonSize = 96;
// In seconds, like the number stored under the interval key.
constexpr int kMinAutoSyncSeconds = 20;
constexpr int kMaxAutoSyncSeconds = 3600;

} // namespace

// Detection mode can be switched only while script mark-up is off. The helper is asked on each
// call, so callers get the present state and not one remembered from when the pane was built.
bool ZNGlobalSettingPreferenceViewController::canChangeAdvancedDetectonMode() const
{
    return !ZNMarkDownHelper::sharedHelper().markdownEnabled();
}

// Disabling leaves the tick and the stored value alone, so the user's choice is back once mark-up
// is turned off. The options box needs both conditions: mark-up off and detection on. Disabling
// the box also disables the controls inside it.
void ZNGlobalSettingPreferenceViewController::syncDetectionControls()
{
    m_showDetectionSymbol->setEnabled(canChangeAdvancedDetectonMode());
    m_detectionOptions->setEnabled(canChangeAdvancedDetectonMode() && m_defaults.boolForKey(kDetectionModeKey));
}

// Builds the tab and binds each control as it goes. Ranges are set before binding because the
// first display clamps to them. The caller takes the tab, which is created without a parent and
// gets one when it is added to the tab widget.
QWidget* ZNGlobalSettingPreferenceViewController::makeOptionsTab()
{
    auto* tab = new QWidget;
    auto* column = new QVBoxLayout(tab);
    // Owned by the tab, so the binding goes when the controls it points to go. It must exist
    // before the first bind call below.
    m_binding = new ZNDefaultsBinding(m_defaults, tab);

    auto* playback = new QGroupBox(tr("Playback"), tab);
    auto* playbackForm = new QFormLayout(playback);
    auto* preroll = new QHBoxLayout;
    auto* prerollSlider = new QSlider(Qt::Horizontal, playback);
    prerollSlider->setObjectName(QStringLiteral("moviePrerollSlider"));
    prerollSlider->setRange(0, kMaxMoviePrerollMs);
    prerollSlider->setSingleStep(100);
    prerollSlider->setPageStep(500);
    auto* prerollField = new QSpinBox(playback);
    prerollField->setObjectName(QStringLiteral("moviePrerollTextField"));
    prerollField->setSuffix(tr(" ms"));
    // The number box has no range of its own here; binding gives it the slider's 0 to 10000.
    m_binding->bindSlider(prerollSlider, prerollField, kMoviePrerollKey);
    preroll->addWidget(prerollSlider, 1);
    preroll->addWidget(prerollField);
    playbackForm->addRow(tr("Movie pre-roll:"), preroll);
    auto* follows = new QCheckBox(tr("Insertion point follows playback"), playback);
    follows->setObjectName(QStringLiteral("insertionFollowsPlaybackCheckBox"));
    m_binding->bindCheckBox(follows, kFollowsPlaybackKey);
    playbackForm->addRow(follows);
    column->addWidget(playback);

    auto* detection = new QGroupBox(tr("Speech detection and phonic markers"), tab);
    auto* detectionColumn = new QVBoxLayout(detection);
    m_showDetectionSymbol = new QCheckBox(tr("Show detection symbols"), detection);
    m_showDetectionSymbol->setObjectName(QStringLiteral("showDetectionSymbolCheckBox"));
    m_showDetectionSymbol->setToolTip(tr("Not available while script mark-up is on."));
    // Ticking the box writes the key; the change then comes back through the binding to enable or
    // disable the options box.
    m_binding->bindCheckBox(m_showDetectionSymbol, kDetectionModeKey);
    detectionColumn->addWidget(m_showDetectionSymbol);
    m_detectionOptions = new QGroupBox(tr("Detection options"), detection);
    m_detectionOptions->setObjectName(QStringLiteral("detectionOptionBox"));
    auto* optionsForm = new QFormLayout(m_detectionOptions);
    auto* onMedia = new QCheckBox(tr("Show the symbols on the media window"), m_detectionOptions);
    onMedia->setObjectName(QStringLiteral("detectionSymbolsOnMediaCheckBox"));
    m_binding->bindCheckBox(onMedia, kSymbolTrackKey);
    optionsForm->addRow(onMedia);
    auto* alternative = new QCheckBox(tr("Use the alternative symbols"), m_detectionOptions);
    alternative->setObjectName(QStringLiteral("detectionAlternativeSymbolsCheckBox"));
    m_binding->bindCheckBox(alternative, kAlternativeKey);
    optionsForm->addRow(alternative);
    auto* height = new QHBoxLayout;
    auto* heightSlider = new QSlider(Qt::Horizontal, m_detectionOptions);
    heightSlider->setObjectName(QStringLiteral("detectionSymbolHeightSlider"));
    // Whole percent. A stored ratio of 0.05 would be 5, below the range, and shows as 10.
    heightSlider->setRange(10, 100);
    auto* heightField = new QSpinBox(m_detectionOptions);
    heightField->setSuffix(tr(" %"));
    // The key holds a ratio and the controls show a percentage: 0.35 shows as 35, and choosing 40
    // stores 0.4.
    m_binding->bindSlider(heightSlider, heightField, kSymbolHeightKey, 100.0);
    height->addWidget(heightSlider, 1);
    height->addWidget(heightField);
    optionsForm->addRow(tr("Symbol height:"), height);
    detectionColumn->addWidget(m_detectionOptions);
    auto* buttonSize = new QHBoxLayout;
    auto* buttonSizeLabel = new QLabel(tr("Phonic marker button size:"), detection);
    buttonSizeLabel->setObjectName(QStringLiteral("phonicMarkerButtonSizeLabel"));
    auto* buttonSizeSlider = new QSlider(Qt::Horizontal, detection);
    buttonSizeSlider->setObjectName(QStringLiteral("phonicMarkerButtonSizeSlider"));
    buttonSizeSlider->setRange(kMinButtonSize, kMaxButtonSize);
    auto* buttonSizeField = new QSpinBox(detection);
    buttonSizeField->setSuffix(tr(" pt"));
    m_binding->bindSlider(buttonSizeSlider, buttonSizeField, kButtonSizeKey);
    buttonSize->addWidget(buttonSizeLabel);
    buttonSize->addWidget(buttonSizeSlider, 1);
    buttonSize->addWidget(buttonSizeField);
    detectionColumn->addLayout(buttonSize);
    column->addWidget(detection);
    // Sets the initial state; it needs both the tick box and the options box, so it cannot move
    // above their creation.
    syncDetectionControls();

    // Offered only when the application has a cloud client to act on them.
    m_cloudOptions = new QGroupBox(tr("Cloud"), tab);
    m_cloudOptions->setObjectName(QStringLiteral("cloudOptionsBox"));
    auto* cloudForm = new QFormLayout(m_cloudOptions);
    auto* autoSync = new QHBoxLayout;
    auto* autoSyncBox = new QCheckBox(tr("Synchronise cloud projects automatically every"), m_cloudOptions);
    autoSyncBox->setObjectName(QStringLiteral("cloudAutoSyncCheckBox"));
    m_binding->bindCheckBox(autoSyncBox, kAutoSyncKey);
    auto* interval = new QSpinBox(m_cloudOptions);
    interval->setObjectName(QStringLiteral("cloudAutoSyncIntervalField"));
    // Set before binding, or the box's built-in upper limit of 99 would cut a stored 600 down to
    // 99 on first display.
    interval->setRange(kMinAutoSyncSeconds, kMaxAutoSyncSeconds);
    interval->setSuffix(tr(" s"));
    m_binding->bindNumber(interval, kAutoSyncIntervalKey);
    autoSync->addWidget(autoSyncBox);
    autoSync->addWidget(interval);
    autoSync->addStretch(1);
    cloudForm->addRow(autoSync);
    auto* prompt = new QCheckBox(tr("Offer to log in to the cloud at launch"), m_cloudOptions);
    prompt->setObjectName(QStringLiteral("promptLoginWindowAtLaunch"));
    m_binding->bindCheckBox(prompt, kZNPromptLoginAtLaunchKey);
    cloudForm->addRow(prompt);
    // Looked up once, while the tab is being built; a part registered later does not enable the
    // box. The controls inside stay visible but greyed when the part is absent or false.
    m_cloudOptions->setEnabled(part(kZNCloudSettingsAvailablePart));
    column->addWidget(m_cloudOptions);
    column->addStretch(1);

    // A second reload on the same key, after the tick box's own. It covers changes made in this
    // pane and those made elsewhere, as both arrive through the defaults.
    m_binding->onChange(kDetectionModeKey, [this] { syncDetectionControls(); });
    return tab;
}

} // namespace zn
