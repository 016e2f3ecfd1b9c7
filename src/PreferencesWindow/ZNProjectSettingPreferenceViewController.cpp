/*
 * Runs the preferences pane that edits the current project's settings, with some application-wide
 * options among them. The constructor fills seven tabs through makeSettingsTab and
 * addExtraControls, and the controls that show a project's value leave a loader in m_loaders.
 * reloadFromSetting runs those loaders with signals blocked, so showing a project does not write
 * to it, while a change by the user goes to whatever setting currentSetting finds at that moment.
 * Application-wide options go through m_binding or directly to UserDefaults. The colour table
 * panels and the confirmations answer through callbacks that hold the pane by QPointer, because it
 * may be gone by then.
 */
#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Document/Document.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNModelNotifications.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/AlertService.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"
#include "PreferencesWindow/ZNDefaultsBinding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

namespace zn {

namespace {

// Keys of the application-wide options in UserDefaults, apart from the project's settings.
// Renaming one makes the pane read another entry, so a value stored earlier is no longer found.
// Several also serve as the object names of their controls.
const QString kWatermarkFontKey = QStringLiteral("zn_wtmk_font");
const QString kUseColouredTextKey = QStringLiteral("use_coloured_text");
const QString kPlaybackProgressColourKey = QStringLiteral("zn_playback_progress_color");
const QString kWatermarkColourKey = QStringLiteral("zn_wm_color");
const QString kSymbolColourKey = QStringLiteral("zn_detection_symbol_color");
const QString kSymbolBackgroundColourKey = QStringLiteral("zn_detection_symbol_background_color");
const QString kWatermarkShowKey = QStringLiteral("zn_wtmk_show");
const QString kWatermarkTextKey = QStringLiteral("zn_wm_lasttext");
const QString kWatermarkSizeKey = QStringLiteral("zn_wm_size");
const QString kWatermarkTransparencyKey = QStringLiteral("zn_wm_trans");
const QString kWatermarkHorizontalKey = QStringLiteral("zn_wm_lati");
const QString kWatermarkVerticalKey = QStringLiteral("zn_wm_alt");

// The default for m_fontChooser. The dialog returns a usable font even when cancelled, so only the
// ok flag tells a choice from a cancel; a cancel becomes nullopt.
std::optional<QFont> chooseFontWithDialog(const QFont& initial, QWidget* parent)
{
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    return ok ? std::optional<QFont>(font) : std::nullopt;
}

} // namespace

// Builds the whole pane at once. The order of the list of tabs is their order on screen, and
// building them is what fills m_loaders, so the first load has to come after it.
ZNProjectSettingPreferenceViewController::ZNProjectSettingPreferenceViewController(UserDefaults& defaults,
                                                                                   DocumentLocator locator,
                                                                                   QWidget* parent)
    : ZNPreferenceViewController(std::move(locator), parent), m_defaults(defaults),
      m_binding(new ZNDefaultsBinding(defaults, this)), m_fontChooser(chooseFontWithDialog)
{
    setObjectName(viewIdentifier());
    auto* layout = new QVBoxLayout(this);
    m_noProjectLabel = new QLabel(tr("Open a project to edit its settings."), this);
    layout->addWidget(m_noProjectLabel);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("tabView"));
    for (PaneTab tab : {PaneTab::Text, PaneTab::Cue, PaneTab::Progress, PaneTab::Teleprompt, PaneTab::Mask,
                        PaneTab::Information, PaneTab::Editor})
        m_tabs->addTab(makeSettingsTab(tab), paneTabTitle(tab));
    layout->addWidget(m_tabs, 1);
    layout->addLayout(makeDefaultsRow());
    // The scrolling text's colour means the font or the background depending on this option, so
    // the label's wording is renewed through this callback.
    m_binding->onChange(kUseColouredTextKey, [this] { syncScrollingTextColourLabel(); });
    // Comes last because it touches the notice, the tabs, the loaders and the label of the last
    // save, which makeDefaultsRow creates.
    reloadFromSetting();
}

QIcon ZNProjectSettingPreferenceViewController::toolbarItemImage() const
{
    return style()->standardIcon(QStyle::SP_FileDialogDetailedView);
}

void ZNProjectSettingPreferenceViewController::viewWillAppear()
{
    // The loaders run only on a reload, so the values are fetched again each time the pane
    // appears; the project or its settings may have changed in between.
    reloadFromSetting();
    m_tabs->setFocus();
}

// Gives the texts of a choice in the order of the stored numbers, which start at 0. Reordering a
// list, or inserting anywhere but at the end, changes what existing projects mean by their
// numbers. A key not handled here gives an empty list and so an empty combo box; a new Choice row
// in the table needs an entry here.
QStringList ZNProjectSettingPreferenceViewController::choicesForSetting(const QString& key)
{
    // A stored 2 therefore means bottom right.
    const QStringList corners{tr("Top right"), tr("Top left"), tr("Bottom right"), tr("Bottom left")};
    const QStringList lineModes{tr("Off"), tr("Current line(s)"), tr("All lines")};
    if (key == QLatin1String("videoTimeCodePosition") || key == QLatin1String("videoRecordIndicatorPosition"))
        return corners;
    if (key == QLatin1String("videoLinePreviewMode") || key == QLatin1String("videoMaskLineMode") ||
        key == QLatin1String("videoProgressLineMode") || key == QLatin1String("videoTelepromptLineMode") ||
        key == QLatin1String("videoCountdownMode"))
        return lineModes;
    if (key == QLatin1String("videoLinePreviewContentMode"))
        return {tr("Line only"), tr("On Screen Comment only"), tr("Line & On Screen Comment")};
    if (key == QLatin1String("videoStreamerLineMode"))
        return {tr("Off"), tr("Current line"), tr("All lines")};
    if (key == QLatin1String("videoProgressTriggerMode"))
        return {tr("When appear on screen"), tr("When reach trigger bar")};
    if (key == QLatin1String("videoTelepromptScrollMode"))
        return {tr("Constant speed (Auto-fit text)"), tr("Constant speed (Auto-fill text)")};
    if (key == QLatin1String("videoCountdownOption"))
        return {tr("No numbers"), tr("Counting down"), tr("Counting up")};
    if (key == QLatin1String("videoScrollTextDirection"))
        return {tr("From the language"), tr("Left to right"), tr("Right to left")};
    if (key == QLatin1String("videoScrollTextAltitudeMode"))
        return {tr("Stacked automatically"), tr("Each character's own altitude")};
    if (key == QLatin1String("videoStreamerColorMode") || key == QLatin1String("videoProgressColorMode") ||
        key == QLatin1String("videoMaskColorMode") || key == QLatin1String("videoTelepromptColorMode") ||
        key == QLatin1String("videoLinePreviewBackgroundColorMode"))
        return {tr("Character's colour"), tr("Custom colour")};
    // The stored number runs from 0, stay where it is, to 3, scroll under a fixed play head.
    if (key == QLatin1String("timelineHeadFollowMode"))
        return {tr("Stay where it is"), tr("Follow the current time"), tr("Scroll to show the current time"),
                tr("Scroll under a fixed play head")};
    if (key == QLatin1String("editorNewLinePlacementMode"))
        return {tr("At the current time"), tr("At the next speech block")};
    return {};
}

// Finds the setting to read or change, or null when no project is at hand. It is asked again for
// each operation, so the result follows the current document.
ZNProjectSetting* ZNProjectSettingPreferenceViewController::currentSetting() const
{
    // When a locator is set its answer is final: a null from it means no setting, and the document
    // is not tried.
    if (m_settingLocator)
        return m_settingLocator();
    // dynamic_cast gives null both for a null document and for one of another type, so the two
    // cases take the same path.
    auto* shell = dynamic_cast<ZNShellDocument*>(document());
    ZNProject* project = shell ? shell->document().project() : nullptr;
    return project ? project->currentSetting() : nullptr;
}

QString ZNProjectSettingPreferenceViewController::paneTabTitle(PaneTab tab)
{
    switch (tab) {
    case PaneTab::Text:
        return tr("Text");
    case PaneTab::Cue:
        return tr("Cues");
    case PaneTab::Progress:
        return tr("Progress");
    case PaneTab::Teleprompt:
        return tr("Teleprompter");
    case PaneTab::Mask:
        return tr("Masks");
    case PaneTab::Information:
        return tr("Information");
    case PaneTab::Editor:
        return tr("Editor");
    }
    // The switch covers the enumerators; this answers only a value outside them.
    return {};
}

// The option is captured by value, so one handler, changeFont, serves the four buttons. The name
// is an untranslated object name for finding the button.
QPushButton* ZNProjectSettingPreferenceViewController::fontButton(FontOption option, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(tr("Choose…"), parent);
    button->setObjectName(QLatin1String(name));
    connect(button, &QPushButton::clicked, this, [this, option] { changeFont(option); });
    return button;
}

// The colour handed to the binding as the fallback for a key. The two detection symbol colours
// have their own; the others share the last line.
QColor ZNProjectSettingPreferenceViewController::defaultsColourFallback(const QString& key)
{
    if (key == kSymbolColourKey)
        return Qt::black;
    if (key == kSymbolBackgroundColourKey)
        return Qt::lightGray;
    return colorFromHexadecimalValue(QString()); // the colour of absent text
}

// Makes a colour well tied to UserDefaults through m_binding. It adds no loader, so
// reloadFromSetting does not fill it.
ZNAlphaColorWell* ZNProjectSettingPreferenceViewController::defaultsColourWell(const QString& key, QWidget* parent)
{
    auto* well = new ZNAlphaColorWell(parent);
    well->setObjectName(key);
    m_binding->bindColour(well, key, defaultsColourFallback(key));
    return well;
}

// Appends the controls the settings table cannot describe: fonts, the colour table file, the
// watermark and the application-wide colours. makeSettingsTab calls it after the tab's rows exist
// and before the closing stretch.
void ZNProjectSettingPreferenceViewController::addExtraControls(PaneTab tab, QWidget* content, QVBoxLayout* column)
{
    // Appends an empty titled box to the tab's column and returns it with its form. The box is the
    // parent for the controls, the form their layout.
    auto group = [content, column](const QString& title) {
        auto* box = new QGroupBox(title, content);
        column->addWidget(box);
        return std::pair{box, new QFormLayout(box)};
    };
    switch (tab) {
    case PaneTab::Text: {
        auto [box, form] = group(tr("Scrolling text font"));
        auto* row = new QHBoxLayout;
        row->addWidget(fontButton(ScrollingText, "scrollingTextFontButton", box));
        auto* reset = new QPushButton(tr("Use the Default Font"), box);
        reset->setObjectName(QStringLiteral("resetScrollingTextFontButton"));
        connect(reset, &QPushButton::clicked, this, &ZNProjectSettingPreferenceViewController::resetScrollingTextFont);
        row->addWidget(reset);
        row->addStretch(1);
        form->addRow(tr("Font:"), row);
        // The label was made from the table's "videoScrollTextColor" row, whose key plus "Label"
        // is its name. The search starts at content, since the tab is not yet part of m_tabs.
        // Renaming the key would leave this null, and syncScrollingTextColourLabel would then
        // change nothing.
        m_scrollingTextColourLabel = content->findChild<QLabel*>(QStringLiteral("videoScrollTextColorLabel"));
        syncScrollingTextColourLabel();
        break;
    }
    case PaneTab::Progress: {
        auto [box, form] = group(tr("Playback progress"));
        form->addRow(tr("Color:"), defaultsColourWell(kPlaybackProgressColourKey, box));
        break;
    }
    case PaneTab::Teleprompt: {
        auto [box, form] = group(tr("Teleprompter font"));
        form->addRow(tr("Font:"), fontButton(Teleprompt, "telepromptFontButton", box));
        break;
    }
    case PaneTab::Information: {
        auto [fontBox, fontForm] = group(tr("Timecode font"));
        fontForm->addRow(tr("Font:"), fontButton(TimeCode, "timeCodeFontButton", fontBox));
        // Evaluated inside the call, so the watermark's box lands below the timecode font's.
        addWatermarkControls(group(tr("Watermark")));
        break;
    }
    case PaneTab::Editor: {
        auto [tableBox, tableForm] = group(tr("Character colour table file"));
        m_colourTablePath = new QLabel(tableBox);
        m_colourTablePath->setObjectName(QStringLiteral("colourTablePathLabel"));
        m_colourTablePath->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_colourTablePath->setWordWrap(true);
        tableForm->addRow(tr("File:"), m_colourTablePath);
        // The path is no row of the table, so it brings its own loader. An absent path and an
        // empty one both show as "None".
        m_loaders.push_back([this](ZNProjectSetting* s) {
            const std::optional<QString> path = s->externalCharacterColorTablePath();
            m_colourTablePath->setText(path && !path->isEmpty() ? *path : tr("None"));
        });
        auto* buttons = new QHBoxLayout;
        auto* create = new QPushButton(tr("New…"), tableBox);
        create->setObjectName(QStringLiteral("newColorTableButton"));
        connect(create, &QPushButton::clicked, this, &ZNProjectSettingPreferenceViewController::newColourTable);
        auto* open = new QPushButton(tr("Open…"), tableBox);
        open->setObjectName(QStringLiteral("openColorTableButton"));
        connect(open, &QPushButton::clicked, this, &ZNProjectSettingPreferenceViewController::openColourTable);
        buttons->addWidget(create);
        buttons->addWidget(open);
        buttons->addStretch(1);
        tableForm->addRow(buttons);
        auto [symbolBox, symbolForm] = group(tr("Detection symbols"));
        symbolForm->addRow(tr("Symbol color:"), defaultsColourWell(kSymbolColourKey, symbolBox));
        symbolForm->addRow(tr("Symbol background color:"), defaultsColourWell(kSymbolBackgroundColourKey, symbolBox));
        break;
    }
    // Their settings are covered by table rows. Listing them keeps the switch complete without a
    // default label.
    case PaneTab::Cue:
    case PaneTab::Mask:
        break;
    }
}

// The watermark drawn over the media preview and the picture: the application's, not the project's.
void ZNProjectSettingPreferenceViewController::addWatermarkControls(std::pair<QGroupBox*, QFormLayout*> group)
{
    // These controls are bound to UserDefaults and leave no loader, so switching projects does not
    // change them.
    auto [box, form] = group;
    auto* show = new QCheckBox(tr("Show the watermark"), box);
    show->setObjectName(kWatermarkShowKey);
    m_binding->bindCheckBox(show, kWatermarkShowKey);
    form->addRow(show);
    auto* text = new QLineEdit(box);
    text->setObjectName(kWatermarkTextKey);
    text->setPlaceholderText(tr("Text shown over the picture"));
    m_binding->bindText(text, kWatermarkTextKey);
    form->addRow(tr("Text:"), text);
    form->addRow(tr("Font:"), fontButton(Watermark, "watermarkFontButton", box));
    form->addRow(tr("Color:"), defaultsColourWell(kWatermarkColourKey, box));
    // The four numbers are fractions of the picture and share one range: a horizontal and a
    // vertical centre of 0.5 each put the text in the middle. Each key is both the defaults entry
    // and the object name.
    for (auto [key, title] : {std::pair{kWatermarkSizeKey, tr("Size (of the picture's height):")},
                              std::pair{kWatermarkTransparencyKey, tr("Transparency:")},
                              std::pair{kWatermarkHorizontalKey, tr("Horizontal centre (from the left):")},
                              std::pair{kWatermarkVerticalKey, tr("Vertical centre (from the top):")}}) {
        auto* number = new QDoubleSpinBox(box);
        number->setObjectName(key);
        number->setRange(0, 1);
        number->setSingleStep(0.01);
        number->setDecimals(2);
        m_binding->bindNumber(number, key);
        form->addRow(title, number);
    }
}

// Makes the bottom row. It sits outside m_tabs, so its buttons stay enabled when no project is
// open, and the methods they call must cope with a null setting.
QHBoxLayout* ZNProjectSettingPreferenceViewController::makeDefaultsRow()
{
    auto* defaults = new QHBoxLayout;
    m_lastSaveLabel = new QLabel(this);
    m_lastSaveLabel->setObjectName(QStringLiteral("lastSaveLabel"));
    defaults->addWidget(m_lastSaveLabel, 1);
    // The list needs elements of one type. Deduction turns the names into const char* whatever
    // their length, and the three methods have the same signature, so the tuples match.
    for (auto [name, title, message, action] :
         {std::tuple{"restoreFactoryButton", tr("Factory Settings"), tr("Restore project settings to factory default?"),
                     &ZNProjectSettingPreferenceViewController::restoreToFactoryDefaults},
          std::tuple{"restoreDefaultButton", tr("Restore Default"), tr("Restore project settings to default?"),
                     &ZNProjectSettingPreferenceViewController::restoreToUserDefaults},
          std::tuple{"saveAsDefaultButton", tr("Save as Default"), tr("Save current project settings as default?"),
                     &ZNProjectSettingPreferenceViewController::storeUserDefaults}}) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(QLatin1String(name));
        // The init captures copy the values out of the loop's structured bindings, which differ on
        // each pass. The method runs only after the user confirms.
        connect(button, &QPushButton::clicked, this, [this, message = message, action = action] {
            confirm(message, [this, action] { (this->*action)(); });
        });
        defaults->addWidget(button);
    }
    return defaults;
}

// Words the label after the use_coloured_text option: "Background color:" when it is on, "Font
// color:" when it is off. The title is kept without the colon, which is added for the label only.
void ZNProjectSettingPreferenceViewController::syncScrollingTextColourLabel()
{
    m_scrollingTextColourLabelTitle =
        m_defaults.boolForKey(kUseColouredTextKey) ? tr("Background color") : tr("Font color");
    // The label is null until the Text tab is built, and the title is still updated then.
    if (m_scrollingTextColourLabel)
        m_scrollingTextColourLabel->setText(m_scrollingTextColourLabelTitle + QLatin1Char(':'));
}

// The table is the project's characters' colours; the project then reads its colours from the file.
void ZNProjectSettingPreferenceViewController::newColourTable()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    SavePanelRequest request;
    request.title = tr("New Character Colour Table");
    request.suggestedName = QStringLiteral("CharacterColourTable.txt");
    request.nameFilters = {tr("Text files (*.txt *.text)")};
    // The panel may answer after the pane has been destroyed, so the callback holds a QPointer,
    // which turns null in that case, instead of a bare this.
    QPointer<ZNProjectSettingPreferenceViewController> self(this);
    FileDialogService::instance().save(request, window(), [self](const QString& path) {
        // An empty path leaves everything as it was. Otherwise the project writes its present
        // colours to the new file, and useColourTable selects that file if the write succeeds.
        if (self && !path.isEmpty())
            self->useColourTable(path, [](ZNProject& project, const QString& file) {
                return project.saveCharacterColorTableToFile(file);
            });
    });
}

void ZNProjectSettingPreferenceViewController::openColourTable()
{
    NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNVideoShouldPauseNotification), this);
    OpenPanelRequest request;
    request.title = tr("Open Character Colour Table");
    request.nameFilters = {tr("Text files (*.txt *.text)")};
    QPointer<ZNProjectSettingPreferenceViewController> self(this);
    FileDialogService::instance().open(request, window(), [self](const QStringList& paths) {
        // Only the first path counts; an empty list or an empty first path changes nothing.
        if (self && !paths.isEmpty() && !paths.first().isEmpty())
            self->useColourTable(paths.first(), [](ZNProject& project, const QString& file) {
                // The project's reader takes any file as a (possibly empty) table.
                const QFileInfo info(file);
                // The checks must stand before the load and rely on short-circuiting: a missing
                // file, a folder or an unreadable file is refused here and does not reach the
                // reader, which would accept it as an empty table.
                return info.isFile() && info.isReadable() && project.loadCharacterColorTableFromFile(file);
            });
    });
}

// Shared end of New and Open: transfer saves or loads the table, and only on success is the file
// made the project's table. The setting is looked up here, after the panel has closed, so the
// choice goes to the project current at that moment.
void ZNProjectSettingPreferenceViewController::useColourTable(
    const QString& path, const std::function<bool(ZNProject&, const QString&)>& transfer)
{
    ZNProjectSetting* setting = currentSetting();
    ZNProject* project = setting ? setting->project() : nullptr;
    // A table that cannot be written or read leaves the project's choice as it was.
    if (!project || !transfer(*project, path))
        return;
    // The path is set before the switch that turns its use on, so the setting is not told to use a
    // table while it still names the previous file.
    setting->setExternalCharacterColorTablePath(path);
    setting->setUseExternalCharacterColorTable(true);
    // Brings the path label and the table's check box in line with the two values just set.
    reloadFromSetting();
}

// Shows the current setting in the controls, or the notice and disabled tabs when there is none.
// In that case the loaders do not run, so the greyed controls keep the values they last showed.
void ZNProjectSettingPreferenceViewController::reloadFromSetting()
{
    ZNProjectSetting* setting = currentSetting();
    m_noProjectLabel->setVisible(!setting);
    m_tabs->setEnabled(setting);
    if (setting) {
        // Without this a loader would write to the project it is showing: a stored speed of 5000
        // is shown as 2000, the spin box would report the change and storeSetting would save 2000.
        // The search is recursive, so the controls nested in scroll areas and boxes are included.
        for (QWidget* w : m_tabs->findChildren<QWidget*>())
            w->blockSignals(true);
        for (const auto& load : m_loaders)
            load(setting);
        // Lifted only after the last loader has run; from here on changes count as the user's
        // again.
        for (QWidget* w : m_tabs->findChildren<QWidget*>())
            w->blockSignals(false);
    }
    // Outside the condition, because the saved defaults belong to the application and have a date
    // even with no project open.
    syncLastSaveLabel();
}

// Opens the font chooser with the font in use and stores the family picked. The option decides
// where it goes: the watermark's to UserDefaults, the other three to the project's setting.
void ZNProjectSettingPreferenceViewController::changeFont(FontOption option)
{
    ZNProjectSetting* setting = currentSetting();
    QFont initial;
    switch (option) {
    case ScrollingText:
        initial = setting ? setting->videoScrollingTextFont() : QFont();
        break;
    case TimeCode:
    case Teleprompt:
        initial = setting ? setting->videoTimeCodeFontAsSystemFont() : QFont();
        break;
    case Watermark: {
        const QString family = m_defaults.stringForKey(kWatermarkFontKey);
        // With no family stored, the chooser starts from the application's default family in bold;
        // a stored family starts in normal weight.
        initial = QFont(family.isEmpty() ? QFont().family() : family);
        if (family.isEmpty())
            initial.setBold(true);
        break;
    }
    }
    // An empty m_fontChooser counts as a cancel, and either way nothing is stored.
    const std::optional<QFont> chosen = m_fontChooser ? m_fontChooser(initial, this) : std::nullopt;
    if (!chosen)
        return;
    // Only the family is taken: sizes are settings of their own.
    const QString family = chosen->family();
    // Handled before the check for a setting, since the watermark's font needs no project.
    if (option == Watermark) {
        m_defaults.setString(kWatermarkFontKey, family);
        return;
    }
    if (!setting)
        return;
    switch (option) {
    case ScrollingText:
        setting->setVideoScrollTextFontName(family);
        // The new family travels in the notification under "font". resetScrollingTextFont posts
        // the same name without it, so a receiver has to handle both forms.
        NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"), nullptr,
                                                 {{QStringLiteral("font"), family}});
        break;
    case TimeCode:
        setting->setVideoTimeCodeFont(family);
        break;
    case Teleprompt:
        setting->setVideoTelepromptFont(family);
        break;
    // Not reached, as the watermark returned above; the case keeps the switch complete.
    case Watermark:
        break;
    }
}

void ZNProjectSettingPreferenceViewController::resetScrollingTextFont()
{
    if (ZNProjectSetting* setting = currentSetting()) {
        // nullopt clears the project's own choice, which differs from storing a particular family
        // name.
        setting->setVideoScrollTextFontName(std::nullopt);
        NotificationCenter::defaultCenter().post(QStringLiteral("rb_font_changed"));
    }
}

// Asks before an action that replaces settings and runs it only on Yes. The answer comes through a
// callback, so code after a call to confirm must not assume the action has happened.
void ZNProjectSettingPreferenceViewController::confirm(const QString& message, std::function<void()> action)
{
    AlertRequest request;
    request.title = message;
    request.message = tr("This action cannot be undone.");
    // The order matters: the callback compares the answer's index with 0, which is Yes. Moving the
    // buttons would swap their meaning.
    request.buttons = {tr("Yes"), tr("No")};
    request.style = AlertRequest::Style::Critical;
    QPointer<ZNProjectSettingPreferenceViewController> guard(this);
    AlertService::instance().ask(request, window(), [guard, action = std::move(action)](AlertResponse response) {
        // The pane is checked before the action because the actions made in makeDefaultsRow use a
        // plain this. Any index other than 0 counts as a refusal.
        if (!guard || response.button != 0)
            return;
        action();
        guard->syncLastSaveLabel();
        // The action changes the setting behind the controls, so they are loaded again.
        guard->reloadFromSetting();
    });
}

void ZNProjectSettingPreferenceViewController::restoreToFactoryDefaults()
{
    // The order is the point: the saved defaults are removed before applySettings runs, which is
    // the one difference from restoreToUserDefaults. The removal happens even with no project
    // open, so the user's saved defaults are lost in that case too.
    ZNProjectSetting::removeUserSettings();
    if (ZNProjectSetting* setting = currentSetting())
        setting->applySettings();
}

void ZNProjectSettingPreferenceViewController::restoreToUserDefaults()
{
    // Leaves the saved defaults in place. Without a project there is nothing to apply them to, and
    // the call does nothing.
    if (ZNProjectSetting* setting = currentSetting())
        setting->applySettings();
}

void ZNProjectSettingPreferenceViewController::storeUserDefaults()
{
    // Without a project there is nothing to save, so earlier saved defaults stay as they are.
    if (ZNProjectSetting* setting = currentSetting())
        setting->storeUserSettings();
}

void ZNProjectSettingPreferenceViewController::syncLastSaveLabel()
{
    const std::optional<QVariantMap> saved = ZNProjectSetting::userSettings();
    // No saved defaults, a missing "updatedAt" and a value that is no date all end as an invalid
    // QDateTime, which the label shows as "Never".
    const QDateTime at = saved ? saved->value(QStringLiteral("updatedAt")).toDateTime() : QDateTime();
    // Formats the time in the short form of the default locale, so the same moment reads
    // differently from one locale to another.
    m_lastSaveLabel->setText(at.isValid()
                                 ? tr("Last Default Saved At: %1").arg(QLocale().toString(at, QLocale::ShortFormat))
                                 : tr("Last Default Saved At: Never"));
}

} // namespace zn
