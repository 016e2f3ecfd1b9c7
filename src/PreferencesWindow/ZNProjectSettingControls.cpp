// The project pane's controls: one row per setting, grouped as the overlays are, each with the
// title a user reads and the range the setting can sensibly take.
#include "PreferencesWindow/ZNProjectSettingPreferenceViewController.h"

#include "Common/Utilities/ColorText.h"
#include "Common/ViewUtilities/ZNAlphaColorWell.h"
#include "Models/ZNProjectSetting.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zn {

namespace {

using Tab = ZNProjectSettingPreferenceViewController::PaneTab;

// Picks the widget settingControl builds for a row and the form its value has on the way to
// storeSetting: Check gives a bool, Choice the position in the list, Number a double and Colour a
// hexadecimal text.
enum class Control { Check, Choice, Number, Colour };

// Limits and look of a number row's spin box. The defaults describe a fraction from 0 to 1, so a
// row whose value is a share of something needs no range of its own. The minimum must not exceed
// the maximum, since shownNumber hands both to std::clamp, which requires that order.
struct Range {
    double minimum = 0;
    double maximum = 1;
    double step = 0.01;
    // The spin box rounds its value and bounds to this many places, so the step and the bounds
    // must fit: a step of 0.05 needs 2, while 0.5 does with 1.
    int decimals = 2;
    const char* suffix = "";
};

// Rests wholly on the defaults of Range: 0 to 1 in steps of 0.01 with two decimals and no suffix.
constexpr Range kFractionRange{};
// The fields are minimum, maximum, step, decimals and suffix: here 0 to 30, moved by 0.1 and shown
// as in "2.5 s". The suffix starts with a space because the spin box appends it directly to the
// digits.
constexpr Range kSecondsRange{0, 30, 0.1, 1, " s"};
constexpr Range kSpeedRange{10, 2000, 10, 0, " pt/s"};
constexpr Range kFontSizeRange{6, 200, 1, 0, " pt"};

// One setting as the pane shows it. Rows of the same group must stand next to each other within
// their tab: makeSettingsTab opens a new box whenever the group text changes, so a stray row would
// split its group into two boxes with the same title.
struct Row {
    Tab tab;
    const char* group;
    // Does several jobs: it is the name the setting is read and written by, the editor's object
    // name and, with "Label" added, the name of the row's label. It must be unique, because the
    // lookups stop at the first match, and it must occur in ZNProjectSetting::attributeTable(), or
    // storeSetting drops the user's change silently.
    const char* key;
    const char* title;
    Control control;
    // Only the Number case of settingControl reads this. A row that stops after its control gets
    // the fraction range.
    Range range = kFractionRange;
};

// Marks the text for the translation tools and leaves it unchanged, so the table holds the source
// text and the later tr() calls translate it when a widget is made. The context has to be the
// qualified class name, because those calls look the text up under it.
#define TR(text) QT_TRANSLATE_NOOP("zn::ZNProjectSettingPreferenceViewController", text)

// Everything the pane edits in the project's settings, in the order shown. The fonts, the colour
// table and the application-wide colours have controls of their own.
const Row kRows[] = {
    {Tab::Text, TR("Scrolling text"), "videoShowScrollLines", TR("Show the scrolling text"), Control::Check},
    {Tab::Text, TR("Scrolling text"), "videoShowDoneLines", TR("Show lines marked done"), Control::Check},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextSpeed", TR("Speed:"), Control::Number, kSpeedRange},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextDirection", TR("Direction:"), Control::Choice},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextBarSize", TR("Band height (of the picture):"), Control::Number},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextBarTransparency", TR("Band transparency:"), Control::Number},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextAltitudeMode", TR("Rows:"), Control::Choice},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextColor", TR("Font color"), Control::Colour},
    {Tab::Text, TR("Scrolling text"), "videoScrollTextHighlightColor", TR("Highlight color:"), Control::Colour},
    {Tab::Text, TR("Trigger bar"), "videoShowTrigger", TR("Show the trigger bar"), Control::Check},
    {Tab::Text, TR("Trigger bar"), "videoTriggerOffset", TR("Position (from the left):"), Control::Number},
    {Tab::Text, TR("Trigger bar"), "videoTriggerWidth", TR("Width:"), Control::Number, {1, 50, 1, 0, " pt"}},
    {Tab::Text, TR("Trigger bar"), "videoTriggerColor", TR("Color:"), Control::Colour},

    {Tab::Cue, TR("Countdown"), "videoCountdownMode", TR("Countdown:"), Control::Choice},
    {Tab::Cue, TR("Countdown"), "videoCountdownOption", TR("Numbers:"), Control::Choice},
    {Tab::Cue, TR("Countdown"), "videoCountdownTime", TR("Pre-roll:"), Control::Number, {0, 10, 0.5, 1, " s"}},
    {Tab::Cue,
     TR("Countdown"),
     "videoCountdownDuration",
     TR("Each step shown for:"),
     Control::Number,
     {0.1, 2, 0.1, 1, " s"}},
    {Tab::Cue,
     TR("Countdown"),
     "videoCountdownFrequency",
     TR("Beep pitch:"),
     Control::Number,
     {100, 4000, 10, 0, " Hz"}},
    {Tab::Cue,
     TR("Countdown"),
     "videoCountdownVolume",
     TR("Beep volume (5 is normal):"),
     Control::Number,
     {0, 10, 0.5, 1, ""}},
    {Tab::Cue, TR("Streamers"), "videoStreamerLineMode", TR("Streamers:"), Control::Choice},
    {Tab::Cue, TR("Streamers"), "videoStreamerDuration", TR("Duration:"), Control::Number, kSecondsRange},
    {Tab::Cue, TR("Streamers"), "videoStreamerWidth", TR("Width:"), Control::Number, {1, 200, 1, 0, " pt"}},
    {Tab::Cue, TR("Streamers"), "videoStreamerSize", TR("Height (of the picture):"), Control::Number},
    {Tab::Cue, TR("Streamers"), "videoStreamerAltitude", TR("Altitude:"), Control::Number},
    {Tab::Cue, TR("Streamers"), "videoStreamerColorMode", TR("Color:"), Control::Choice},
    {Tab::Cue, TR("Streamers"), "videoStreamerColor", TR("Custom color:"), Control::Colour},

    {Tab::Progress, TR("Character progress"), "videoProgressLineMode", TR("Character progress:"), Control::Choice},
    {Tab::Progress, TR("Character progress"), "videoProgressTriggerMode", TR("Starts:"), Control::Choice},
    {Tab::Progress, TR("Character progress"), "videoProgressDuration", TR("Duration:"), Control::Number, kSecondsRange},
    {Tab::Progress, TR("Character progress"), "videoProgressWidth", TR("Width (of the picture):"), Control::Number},
    {Tab::Progress, TR("Character progress"), "videoProgressPosition", TR("Position (left to right):"),
     Control::Number},
    {Tab::Progress, TR("Character progress"), "videoProgressFontSize", TR("Font size:"), Control::Number,
     kFontSizeRange},
    {Tab::Progress, TR("Character progress"), "videoProgressTransparency", TR("Transparency:"), Control::Number},
    {Tab::Progress, TR("Character progress"), "videoProgressColorMode", TR("Color:"), Control::Choice},
    {Tab::Progress, TR("Character progress"), "videoProgressColor", TR("Custom color:"), Control::Colour},
    {Tab::Progress, TR("Character progress"), "videoProgressBackgroundColor", TR("Background color:"), Control::Colour},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorShow", TR("Show the record indicator"),
     Control::Check},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorPosition", TR("Corner:"), Control::Choice},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorSize", TR("Size (of the picture):"), Control::Number},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorTransparency", TR("Transparency:"), Control::Number},
    {Tab::Progress,
     TR("Record indicator"),
     "videoRecordIndicatorBlinkRate",
     TR("Blink every:"),
     Control::Number,
     {0.1, 5, 0.1, 1, " s"}},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorBlinkAlpha", TR("Opacity when blinking off:"),
     Control::Number},
    {Tab::Progress, TR("Record indicator"), "videoRecordIndicatorColor", TR("Color:"), Control::Colour},

    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptLineMode", TR("Teleprompter:"), Control::Choice},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptScrollMode", TR("Scrolling:"), Control::Choice},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptScrollSpeed", TR("Speed:"), Control::Number, kSpeedRange},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptFontSize", TR("Font size:"), Control::Number, kFontSizeRange},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptTriggerPosition", TR("Trigger (from the top):"),
     Control::Number},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptTransparency", TR("Transparency:"), Control::Number},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptColorMode", TR("Text color:"), Control::Choice},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptCustomTextColor", TR("Custom text color:"), Control::Colour},
    {Tab::Teleprompt, TR("Teleprompter"), "videoTelepromptBackgroundColor", TR("Background color:"), Control::Colour},

    {Tab::Mask, TR("Masks"), "videoMaskLineMode", TR("Masks:"), Control::Choice},
    {Tab::Mask, TR("Masks"), "videoMaskPreroll", TR("Pre-roll:"), Control::Number, kSecondsRange},
    {Tab::Mask, TR("Masks"), "videoMaskTransparency", TR("Transparency:"), Control::Number},
    {Tab::Mask, TR("Masks"), "videoMaskColorMode", TR("Color:"), Control::Choice},
    {Tab::Mask, TR("Masks"), "videoMaskColor", TR("Custom color:"), Control::Colour},
    {Tab::Mask, TR("Picture masks"), "videoMaskShowUpperPictureMask", TR("Mask the top of the picture"),
     Control::Check},
    {Tab::Mask, TR("Picture masks"), "videoMaskUpperPictureMaskSize", TR("Top mask height:"), Control::Number},
    {Tab::Mask, TR("Picture masks"), "videoMaskUpperPictureTransparency", TR("Top mask transparency:"),
     Control::Number},
    {Tab::Mask, TR("Picture masks"), "videoMaskShowLowerPictureMask", TR("Mask the bottom of the picture"),
     Control::Check},
    {Tab::Mask, TR("Picture masks"), "videoMaskLowerPictureMaskSize", TR("Bottom mask height:"), Control::Number},
    {Tab::Mask, TR("Picture masks"), "videoMaskLowerPictureTransparency", TR("Bottom mask transparency:"),
     Control::Number},

    {Tab::Information, TR("Timecode"), "videoShowTimeCode", TR("Show the timecode"), Control::Check},
    {Tab::Information, TR("Timecode"), "videoTimeCodePosition", TR("Corner:"), Control::Choice},
    {Tab::Information, TR("Timecode"), "videoTimeCodeHorizontal", TR("Horizontal offset:"), Control::Number},
    {Tab::Information, TR("Timecode"), "videoTimeCodeAltitude", TR("Vertical offset:"), Control::Number},
    {Tab::Information,
     TR("Timecode"),
     "videoTimeCodeSize",
     TR("Size (0.5: a twentieth of the height):"),
     Control::Number,
     {0.1, 3, 0.05, 2, ""}},
    {Tab::Information, TR("Timecode"), "videoTimeCodeTransparency", TR("Transparency:"), Control::Number},
    {Tab::Information, TR("Timecode"), "videoTimeCodeColor", TR("Color:"), Control::Colour},
    {Tab::Information, TR("Timecode"), "videoTimeCodeBorderColor", TR("Border color:"), Control::Colour},
    {Tab::Information, TR("Line preview"), "videoLinePreviewMode", TR("Line preview:"), Control::Choice},
    {Tab::Information, TR("Line preview"), "videoLinePreviewContentMode", TR("Shows:"), Control::Choice},
    {Tab::Information, TR("Line preview"), "videoLinePreviewShowCharacterName", TR("Show the character's name"),
     Control::Check},
    {Tab::Information, TR("Line preview"), "videoLinePreviewSubtitleMode", TR("As subtitles"), Control::Check},
    {Tab::Information, TR("Line preview"), "videoLinePreviewPreroll", TR("Pre-roll:"), Control::Number, kSecondsRange},
    {Tab::Information, TR("Line preview"), "videoLinePreviewTextMinimumFontSize", TR("Smallest font size:"),
     Control::Number, kFontSizeRange},
    {Tab::Information, TR("Line preview"), "videoLinePreviewTextMaximumFontSize", TR("Largest font size:"),
     Control::Number, kFontSizeRange},
    {Tab::Information, TR("Line preview"), "videoLinePreviewWidth", TR("Width (of the picture):"), Control::Number},
    {Tab::Information, TR("Line preview"), "videoLinePreviewHorizontal", TR("Horizontal offset:"), Control::Number},
    {Tab::Information, TR("Line preview"), "videoLinePreviewAltitude", TR("Altitude:"), Control::Number},
    {Tab::Information, TR("Line preview"), "videoLinePreviewTransparency", TR("Transparency:"), Control::Number},
    {Tab::Information, TR("Line preview"), "videoLinePreviewBackgroundColorMode", TR("Background:"), Control::Choice},
    {Tab::Information, TR("Line preview"), "videoLinePreviewBackgroundColor", TR("Custom background color:"),
     Control::Colour},
    {Tab::Information, TR("Waveform"), "videoShowWaveForm", TR("Show the waveform"), Control::Check},
    {Tab::Information, TR("Waveform"), "videoWaveFormSize", TR("Height (of the picture):"), Control::Number},
    {Tab::Information, TR("Waveform"), "videoWaveFormAltitude", TR("Altitude:"), Control::Number},
    {Tab::Information, TR("Waveform"), "videoWaveFormTransparency", TR("Transparency:"), Control::Number},
    {Tab::Information, TR("Waveform"), "videoWaveFormColor", TR("Color:"), Control::Colour},
    {Tab::Information, TR("Waveform"), "videoWaveFormBorderColor", TR("Border color:"), Control::Colour},
    {Tab::Information, TR("Ruler"), "videoShowRuler", TR("Show the ruler"), Control::Check},
    {Tab::Information, TR("Ruler"), "videoRulerSize", TR("Height (of the picture):"), Control::Number},
    {Tab::Information, TR("Ruler"), "videoRulerAltitude", TR("Altitude:"), Control::Number},
    {Tab::Information, TR("Ruler"), "videoRulerTransparency", TR("Transparency:"), Control::Number},

    {Tab::Editor, TR("Timeline"), "timelineHeadFollowMode", TR("During playback:"), Control::Choice},
    {Tab::Editor, TR("Timeline"), "audioBlockShowOnTimeline", TR("Show speech blocks"), Control::Check},
    {Tab::Editor, TR("Timeline"), "audioBlockLayoutAssist", TR("Snap lines to speech blocks"), Control::Check},
    {Tab::Editor, TR("Script editor"), "editorNewLinePlacementMode", TR("New lines start:"), Control::Choice},
    {Tab::Editor, TR("Script editor"), "editorShowLineGuide", TR("Show the line guide"), Control::Check},
    {Tab::Editor,
     TR("Script editor"),
     "scriptEditorPopoverTextHeight",
     TR("Line pop-up height:"),
     Control::Number,
     {2, 40, 1, 0, " lines"}},
    {Tab::Editor,
     TR("Script editor"),
     "scriptEditorPopoverTextWidth",
     TR("Line pop-up width:"),
     Control::Number,
     {0.5, 4, 0.1, 1, "×"}},
    {Tab::Editor, TR("Host application"), "chaseExternalTimeCode", TR("Follow the host application's timecode"),
     Control::Check},
    {Tab::Editor, TR("Character colours"), "useExternalCharacterColorTable", TR("Use the character colour table file"),
     Control::Check},
};

#undef TR

// Names a tab's scroll area so that it can be found whatever the language of the tab's title. The
// switch has no default label, which lets a compiler warn when a tab is added without a name here.
const char* tabObjectName(Tab tab)
{
    switch (tab) {
    case Tab::Text:
        return "textTabView";
    case Tab::Cue:
        return "cueTabView";
    case Tab::Progress:
        return "progressTabView";
    case Tab::Teleprompt:
        return "telepromptTabView";
    case Tab::Mask:
        return "maskTabView";
    case Tab::Information:
        return "informationTabView";
    case Tab::Editor:
        return "editorTabView";
    }
    // Reached only for a value outside the enumerators, since each case above returns.
    return "";
}

// A stored value past what the control offers (an old file, another program) shows the nearest
// end; it is stored only when the user changes the control.
double shownNumber(const QVariant& value, const Range& range)
{
    // A value that is absent or not numeric converts to 0 and is then clamped like the rest: with
    // kSpeedRange it shows as 10, while a stored 5000 shows as 2000.
    const double number = value.toDouble();
    // NaN has to be caught before the clamp: it compares false with both bounds, so std::clamp
    // would hand it through unchanged.
    return std::isfinite(number) ? std::clamp(number, range.minimum, range.maximum) : range.minimum;
}

} // namespace

// Builds the editor for one key and wires it both ways: the user's changes go to storeSetting, and
// a loader added to m_loaders lets reloadFromSetting show the project's value. The loaders keep
// plain pointers to the widgets, so an editor made here must live as long as the loaders are run.
// A second call for the same key makes a second editor and a second loader. The editor belongs to
// parent, and the caller places it in a layout. An unknown key gives null.
QWidget* ZNProjectSettingPreferenceViewController::settingControl(const QString& key, QWidget* parent)
{
    for (const Row& row : kRows) {
        if (key != QLatin1String(row.key))
            continue;
        QWidget* editor = nullptr;
        switch (row.control) {
        case Control::Check: {
            auto* box = new QCheckBox(tr(row.title), parent);
            // With this as the context, the connection ends with the controller as well as with
            // the box. Setting the box from code also emits toggled when the state changes, which
            // is why reloadFromSetting blocks signals around the loaders.
            connect(box, &QCheckBox::toggled, this, [this, key](bool on) { storeSetting(key, on); });
            m_loaders.push_back([box, key](ZNProjectSetting* s) { box->setChecked(s->value(key).toBool()); });
            editor = box;
            break;
        }
        case Control::Choice: {
            auto* choice = new QComboBox(parent);
            // The position in this list is the number that gets stored, so choicesForSetting must
            // give the texts in the order of the setting's values.
            choice->addItems(choicesForSetting(key));
            // activated comes only from the user's own choice, unlike currentIndexChanged, so
            // loading an index would not store it again even without blocked signals.
            connect(choice, &QComboBox::activated, this, [this, key](int index) { storeSetting(key, qint64(index)); });
            // A stored number beyond the list leaves the box with no selection; the project keeps
            // that number until the user picks an entry.
            m_loaders.push_back([choice, key](ZNProjectSetting* s) { choice->setCurrentIndex(s->value(key).toInt()); });
            editor = choice;
            break;
        }
        case Control::Number: {
            auto* box = new QDoubleSpinBox(parent);
            const Range range = row.range;
            // The range must be set before the connection below is made. Raising the minimum above
            // the box's initial 0 moves the value and emits valueChanged: with 10 to 2000 it jumps
            // to 10, and a connected box would store that in the project.
            box->setRange(range.minimum, range.maximum);
            box->setSingleStep(range.step);
            box->setDecimals(range.decimals);
            box->setSuffix(tr(range.suffix));
            // Fires for each step and, with the spin box's default keyboard tracking, for each
            // valid value while the user types: entering 120 in a field that starts at 10 stores
            // 12 on the way.
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, key](double v) { storeSetting(key, v); });
            // The range is captured by value, so the loader does not depend on this call's locals.
            // The spin box also rounds to its decimals: a stored 0.123 shows as 0.12, and the
            // project keeps 0.123 because signals are blocked during loading.
            m_loaders.push_back(
                [box, key, range](ZNProjectSetting* s) { box->setValue(shownNumber(s->value(key), range)); });
            editor = box;
            break;
        }
        case Control::Colour: {
            auto* well = new ZNAlphaColorWell(parent);
            // Colours travel as text: this side writes the hexadecimal form, and the loader below
            // turns the stored text back into a colour. The two conversions must stay a matching
            // pair.
            connect(well, &ZNAlphaColorWell::colorChanged, this,
                    [this, key](const QColor& c) { storeSetting(key, hexadecimalValueOfAnNSColor(c)); });
            m_loaders.push_back([well, key](ZNProjectSetting* s) {
                well->setColor(colorFromHexadecimalValue(s->value(key).toString()));
            });
            editor = well;
            break;
        }
        }
        // The same for the four kinds, so a test or another method can find an editor by its
        // setting's key.
        editor->setObjectName(key);
        return editor;
    }
    return nullptr;
}

// Reads the same table as the controls and translates on each call. The title comes back as
// written there, colon included: "videoScrollTextSpeed" gives "Speed:" before translation. An
// unknown key gives an empty string.
QString ZNProjectSettingPreferenceViewController::settingTitle(const QString& key)
{
    for (const Row& row : kRows) {
        if (key == QLatin1String(row.key))
            return tr(row.title);
    }
    return {};
}

// One key per row, in table order. The fonts, the colour table's path and the application-wide
// options are not in the table and so not in this list.
QStringList ZNProjectSettingPreferenceViewController::settingKeys()
{
    QStringList keys;
    for (const Row& row : kRows)
        keys << QLatin1String(row.key);
    return keys;
}

// The value as the setting's own type: the entity keeps integers, flags and reals apart.
void ZNProjectSettingPreferenceViewController::storeSetting(const QString& key, const QVariant& value)
{
    // Looked up at the moment of the change, not when the control was made, so the same widgets
    // serve whichever project is current. Without a setting the change is dropped.
    ZNProjectSetting* setting = currentSetting();
    if (!setting)
        return;
    // The attribute table decides the stored type, whatever widget the value came from. A key that
    // is not in it runs the loop to its end and stores nothing.
    for (const ZNProjectSettingAttributeInfo& info : ZNProjectSetting::attributeTable()) {
        if (key != QLatin1String(info.name))
            continue;
        switch (info.kind) {
        case ZNSettingKind::Integer:
            // A spin box delivers a double even for a whole-number setting, so the value is
            // rounded to the nearest integer, halves away from zero: 24.0 becomes 24 and 2.5
            // becomes 3. A list position comes through unchanged.
            setting->setValue(key, qint64(std::llround(value.toDouble())));
            return;
        case ZNSettingKind::Flag:
            setting->setValue(key, value.toBool());
            return;
        // The remaining kinds, among them the colours' text, go in just as the widget gave them.
        default:
            setting->setValue(key, value);
            return;
        }
    }
}

// Builds one tab as a scrolling column of group boxes: the table's rows first, then what
// addExtraControls appends, then a stretch that keeps the boxes at the top. The scroll area is
// returned without a parent, and the tab widget takes it over in addTab.
QWidget* ZNProjectSettingPreferenceViewController::makeSettingsTab(PaneTab tab)
{
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QLatin1String(tabObjectName(tab)));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    QGroupBox* group = nullptr;
    QFormLayout* form = nullptr;
    for (const Row& row : kRows) {
        if (row.tab != tab)
            continue;
        // Only the box opened last is compared, so it is reused just while neighbouring rows name
        // the same group. The comparison uses translated titles: two adjacent groups translated
        // alike would share one box.
        if (!group || group->title() != tr(row.group)) {
            group = new QGroupBox(tr(row.group), content);
            form = new QFormLayout(group);
            column->addWidget(group);
            // Compares the untranslated text, so these object names do not depend on the language.
            if (QLatin1String(row.group) == QLatin1String("Record indicator"))
                group->setObjectName(QStringLiteral("recordIndicatorPanel"));
            else if (QLatin1String(row.group) == QLatin1String("Character progress"))
                group->setObjectName(QStringLiteral("characterProgressOptionsHolderView"));
        }
        const QString key = QLatin1String(row.key);
        // settingControl searches the table again by key, so with a duplicated key both rows would
        // get the first one's kind and range.
        QWidget* editor = settingControl(key, group);
        // A check box carries its own title, so it takes the full width of the form and gets no
        // separate label.
        if (row.control == Control::Check) {
            form->addRow(editor);
        } else {
            auto* label = new QLabel(tr(row.title), group);
            // addExtraControls relies on this pattern: it finds "videoScrollTextColorLabel" by
            // name to change its text.
            label->setObjectName(key + QStringLiteral("Label"));
            form->addRow(label, editor);
        }
    }
    // Has to follow the loop, because it looks up a label among the widgets made there, and to
    // precede the stretch, so that its boxes join the others at the top.
    addExtraControls(tab, content, column);
    column->addStretch(1);
    // Comes last because QScrollArea expects the widget's layout to be in place when it is handed
    // over. The scroll area then owns content.
    scroll->setWidget(content);
    return scroll;
}

} // namespace zn
