/*
 * Builds single facts of a report: a name, its text and a tick that says whether it is copied.
 * Constructing an item reads its tick from the user defaults under a key made from the name; a
 * changed tick stays in memory until saveToUserDefaults writes it back under the same key. The
 * name is the identity throughout: it also finds the tool tip and decides which of the two groups
 * the item belongs to. The text has two forms, a short one for display and the full one for the
 * clipboard.
 */
#include "MainWindow/ZNSystemProfileItem.h"

#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QHash>

namespace zn {

namespace ZNSystemProfileNames {

// Membership is an exact, case-sensitive match against this list, so a name changed in the header
// follows here, but a fact added there belongs to no group until it is listed.
const QStringList& systemGroup()
{
    // Built on the first call by copying the name constants, so that call must come after those
    // constants have been initialised.
    static const QStringList names{kZarnelVersion,
                                   kModel,
                                   kCPU,
                                   kOS,
                                   kMemory,
                                   kDisplay,
                                   kAudio,
                                   kCommunicationProtocol,
                                   kMIDI,
                                   kMIDIPreroll,
                                   kMIDIPostroll,
                                   kMIDILatency,
                                   kVideoOutputDevices,
                                   kPeripherals};
    return names;
}

const QStringList& projectGroup()
{
    static const QStringList names{kNumOfLanguages, kLanguageNames, kNumOfChars, kNumOfScenes, kNumOfLines,
                                   kProjectStart,   kProjectEnd,    kFramerate,  kLiveFeed,    kMediaFile};
    return names;
}

} // namespace ZNSystemProfileNames

namespace {

// The literals are only marked for translation here; toolTip() translates them on each call, so
// the table can be built before a translator is installed.
const QHash<QString, const char*>& toolTips()
{
    using namespace ZNSystemProfileNames;
    static const QHash<QString, const char*> tips{
        {kZarnelVersion, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The version of Zarnel")},
        {kModel, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The model of your computer")},
        {kCPU, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The CPU model of your computer")},
        {kOS, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The OS version")},
        {kMemory, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The total memory size of your computer")},
        {kDisplay, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The graphic card and attached displays")},
        {kAudio, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The audio devices of your computer")},
        {kCommunicationProtocol,
         QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The protocol to communicate with host application")},
        {kMIDI, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The name of currently using MIDI interface")},
        {kMIDIPreroll, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The preroll time when MIDI playback")},
        {kMIDIPostroll, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The postroll time when MIDI playback")},
        {kMIDILatency, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The latency time for MIDI")},
        {kVideoOutputDevices,
         QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The video output devices installed to the system")},
        {kPeripherals, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "All the attached PCI and USB devices")},
        {kNumOfLanguages, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The number of languages in your project")},
        {kLanguageNames, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The list of languages in your project")},
        {kNumOfScenes, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The number of scenes in your project")},
        {kNumOfLines, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The number of lines in your project")},
        {kProjectStart, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "Start timecode of your project")},
        {kProjectEnd, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "End timecode of your project")},
        {kFramerate, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "The framerate of your project")},
        {kLiveFeed, QT_TRANSLATE_NOOP("ZNSystemProfileItem", "True if your project is using Live Feed mode")},
        {kMediaFile, QT_TRANSLATE_NOOP("ZNSystemProfileItem",
                                       "The metadata of the current media file of your project. It includes the size, "
                                       "framerate, duration, sampling rate and codec. The contents are not included.")},
    };
    return tips;
}

} // namespace

// The tick is looked up with m_name because the parameter has already been moved from by then. A
// null value is replaced by a non-null empty string, while an empty one is kept as it is.
ZNSystemProfileItem::ZNSystemProfileItem(QString name, QString value, UserDefaults& defaults)
    : m_name(std::move(name)), m_value(value.isNull() ? QString(QLatin1String("")) : std::move(value))
{
    m_tick = loadFromUserDefaultsWithName(m_name, defaults);
}

// "Graphics/Displays" becomes "sysinfo_graphics_displays" and "MIDI Preroll" becomes
// "sysinfo_midi_preroll". Names that differ only in case, outer blanks or "/" against a blank
// share one key and so one tick. Changing this rule orphans the ticks already stored.
std::optional<QString> ZNSystemProfileItem::systemDefaultsKeyWithName(const QString& name)
{
    QString key = name.trimmed().toLower();
    key.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    if (key.isEmpty())
        return std::nullopt;
    return QStringLiteral("sysinfo_") + key;
}

bool ZNSystemProfileItem::loadFromUserDefaultsWithName(const QString& name, const UserDefaults& defaults)
{
    const std::optional<QString> key = systemDefaultsKeyWithName(name);
    // The stored object is tested before it is read as a bool, so that a stored false can be told
    // from nothing stored.
    if (!key || !defaults.objectForKey(*key).isValid())
        return true;
    return defaults.boolForKey(*key);
}

void ZNSystemProfileItem::saveToUserDefaults(UserDefaults& defaults) const
{
    // A blank name has no key, so nothing is written, and loading such a name gives true again.
    if (const std::optional<QString> key = systemDefaultsKeyWithName(m_name))
        defaults.setBool(*key, m_tick);
}

QString ZNSystemProfileItem::displayValueString() const
{
    // A single newline is enough, even at the very end: "a\n" shows as "...".
    return m_value.contains(QLatin1Char('\n')) ? QStringLiteral("...") : m_value;
}

QString ZNSystemProfileItem::toolTip() const
{
    // value() gives a null pointer for a name without an entry, such as "Number of Characters";
    // the name itself is then the tool tip.
    const char* tip = toolTips().value(m_name);
    return tip ? QCoreApplication::translate("ZNSystemProfileItem", tip) : m_name;
}

bool ZNSystemProfileItem::isForSystem() const
{
    return ZNSystemProfileNames::systemGroup().contains(m_name);
}

bool ZNSystemProfileItem::isForProject() const
{
    return ZNSystemProfileNames::projectGroup().contains(m_name);
}

QString ZNSystemProfileItem::stringForPasteBoard() const
{
    // Both texts go into one arg() call, which fills the places in a single pass, so a "%1" or
    // "%2" inside a value is left alone. Chained calls would replace it. A value of several lines
    // is written in full.
    return QStringLiteral("* %1:\t%2\n").arg(m_name, m_value);
}

} // namespace zn
