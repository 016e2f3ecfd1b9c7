#pragma once

#include "Platform/ZNError.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zn {

class ZNPreferenceExportManager;

inline constexpr int kZNPreferenceProfileReadError = 75001;
inline constexpr int kZNPreferenceProfileWriteError = 75002;
inline constexpr int kZNPreferenceProfileInvalidError = 75003;

// A named snapshot of the user defaults and of the current project's settings, kept as a
// ".znpref" JSON file. A profile is checked in full before it changes anything: a file or a
// value that does not fit the type table is refused with 75003 and leaves every preference as
// it was.
class ZNPreferenceProfile {
public:
    // Works on the shared registry's user defaults and current document.
    ZNPreferenceProfile();
    explicit ZNPreferenceProfile(const ZNPreferenceExportManager& registry);

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    // The file path with the home folder written as "~".
    const QString& path() const { return m_path; }
    void setPath(const QString& path) { m_path = path; }
    // The file path with "~" expanded; setting it sets path.
    QString URL() const;
    void setURL(const QString& filePath);
    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // {"ZN_UserDefaults": {...}, "ZN_ProjectSettings": {...}}; nothing for a new profile.
    const std::optional<QJsonObject>& preferencesData() const { return m_preferencesData; }
    void setPreferencesData(std::optional<QJsonObject> data) { m_preferencesData = std::move(data); }

    // The file's content: "name" and, when there is data, "ZN_PreferenceProfile".
    QJsonObject dictionaryRepresentationForExport() const;

    // Profiles are the same when their paths are.
    friend bool operator==(const ZNPreferenceProfile& a, const ZNPreferenceProfile& b) { return a.m_path == b.m_path; }
    size_t hash() const;

    // Reads the file at URL: 75001 when it cannot be read, 75003 when it is not a well-formed
    // profile. A refused file changes nothing.
    [[nodiscard]] bool loadProfileFromFile(ZNError* error);
    // Writes the file at URL atomically (the old file stays whole on failure): 75002 on failure.
    [[nodiscard]] bool saveProfileToFile(ZNError* error) const;

    // Copy one user default into a profile dictionary (text and object only when present).
    void setBoolForKey(const QString& key, QJsonObject& to) const;
    void setIntegerForKey(const QString& key, QJsonObject& to) const;
    void setFloatForKey(const QString& key, QJsonObject& to) const;
    void setDoubleForKey(const QString& key, QJsonObject& to) const;
    void setStringForKey(const QString& key, QJsonObject& to) const;
    void setObjectForKey(const QString& key, QJsonObject& to) const;
    // Write one profile entry into the user defaults; an absent entry is NO or 0 for numbers and
    // removes a text or object default. Entries are expected to be checked already.
    void updateBoolForKey(const QString& key, const QJsonObject& from) const;
    void updateIntegerForKey(const QString& key, const QJsonObject& from) const;
    void updateFloatForKey(const QString& key, const QJsonObject& from) const;
    void updateDoubleForKey(const QString& key, const QJsonObject& from) const;
    void updateStringForKey(const QString& key, const QJsonObject& from) const;
    void updateObjectForKey(const QString& key, const QJsonObject& from) const;

    // preferencesData becomes the current user defaults and current project settings.
    void updateToCurrentValues();
    QJsonObject currentUserDefaultValues() const;
    QJsonObject currentProjectSettings() const;

    // Check both halves, then apply the user defaults (keys the profile lacks take their
    // factory value) and the project settings (attributes the profile lacks become empty).
    // Refuses with 75003, changing nothing, when the data does not fit.
    [[nodiscard]] bool applyProfile(ZNError* error) const;
    [[nodiscard]] bool applyProfileToUserDefaults(ZNError* error) const;
    [[nodiscard]] bool applyProfileToProjectSettings(ZNError* error) const;

private:
    void collect(const QString& key, int type, QJsonObject& to) const;
    void update(const QString& key, int type, const QJsonObject& from) const;
    bool checkUserDefaults(ZNError* error) const;
    bool checkProjectSettings(ZNError* error) const;
    void writeUserDefaults() const;
    void writeProjectSettings() const;

    const ZNPreferenceExportManager* m_registry = nullptr;
    QString m_name;
    QString m_path;
    bool m_editable = true;
    std::optional<QJsonObject> m_preferencesData;
};

inline size_t qHash(const ZNPreferenceProfile& profile, size_t seed = 0)
{
    return profile.hash() ^ seed;
}

} // namespace zn
