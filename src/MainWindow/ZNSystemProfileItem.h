#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zn {

class UserDefaults;

// One fact of the system report: a name, its text and whether it is copied. The tick is
// remembered per name in the user defaults.
class ZNSystemProfileItem {
public:
    // A missing value becomes the empty text; the tick is loaded from the defaults.
    ZNSystemProfileItem(QString name, QString value, UserDefaults& defaults);

    // "sysinfo_" and the trimmed, lower-case name with blanks and "/" as "_"; none for a blank name.
    static std::optional<QString> systemDefaultsKeyWithName(const QString& name);
    // The stored tick; ticked when none is stored.
    static bool loadFromUserDefaultsWithName(const QString& name, const UserDefaults& defaults);

    const QString& profileItemName() const { return m_name; }
    const QString& profileValue() const { return m_value; }
    bool shouldCopyToPasteboard() const { return m_tick; }
    void setShouldCopyToPasteboard(bool tick) { m_tick = tick; }
    // The value, or "..." for a value of several lines.
    QString displayValueString() const;
    QString toolTip() const;
    bool isForSystem() const;
    bool isForProject() const;
    QString stringForPasteBoard() const;
    QString description() const { return QStringLiteral("%1: %2").arg(m_name, m_value); }
    void saveToUserDefaults(UserDefaults& defaults) const;

private:
    QString m_name;
    QString m_value;
    bool m_tick = true;
};

// The names of the facts, the system group first.
namespace ZNSystemProfileNames {
inline const QString kZarnelVersion = QStringLiteral("Zarnel");
inline const QString kModel = QStringLiteral("Model");
inline const QString kCPU = QStringLiteral("CPU");
inline const QString kOS = QStringLiteral("OS");
inline const QString kMemory = QStringLiteral("Memory");
inline const QString kDisplay = QStringLiteral("Graphics/Displays");
inline const QString kAudio = QStringLiteral("Audio");
inline const QString kCommunicationProtocol = QStringLiteral("Communication Protocol");
inline const QString kMIDI = QStringLiteral("MIDI");
inline const QString kMIDIPreroll = QStringLiteral("MIDI Preroll");
inline const QString kMIDIPostroll = QStringLiteral("MIDI Postroll");
inline const QString kMIDILatency = QStringLiteral("MIDI Latency");
inline const QString kVideoOutputDevices = QStringLiteral("Video Output Devices");
inline const QString kPeripherals = QStringLiteral("Peripherals");
inline const QString kNumOfLanguages = QStringLiteral("Number of Languages");
inline const QString kLanguageNames = QStringLiteral("Language Names");
inline const QString kNumOfChars = QStringLiteral("Number of Characters");
inline const QString kNumOfScenes = QStringLiteral("Number of Scenes");
inline const QString kNumOfLines = QStringLiteral("Number of Lines");
inline const QString kProjectStart = QStringLiteral("Project Start Time");
inline const QString kProjectEnd = QStringLiteral("Project End Time");
inline const QString kFramerate = QStringLiteral("Project Framerate");
inline const QString kLiveFeed = QStringLiteral("Live Feed");
inline const QString kMediaFile = QStringLiteral("Media File");
const QStringList& systemGroup();
const QStringList& projectGroup();
} // namespace ZNSystemProfileNames

} // namespace zn
