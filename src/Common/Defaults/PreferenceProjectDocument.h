#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QWidget;

namespace zn {

// What the factory-defaults registry and preference profiles need of the current project
// document and its project settings. The document (with the settings entity behind it)
// implements it; tests use a fake.
class PreferenceProjectDocument {
public:
    // The value kinds of the settings attributes, as a profile entry must carry them.
    enum class SettingKind { Flag, Integer, Real, Number, Text };

    virtual ~PreferenceProjectDocument() = default;

    // The attributes that profiles carry, in order.
    virtual QStringList settingKeys() const = 0;
    // The kind of an attribute of the settings entity; nothing when the entity lacks it.
    virtual std::optional<SettingKind> settingKind(const QString& key) const = 0;
    // An invalid QVariant is an empty attribute, both ways. Setting posts the attribute's group
    // notification.
    virtual QVariant settingValue(const QString& key) const = 0;
    virtual void setSettingValue(const QString& key, const QVariant& value) = 0;
    // Deletes the user's saved default settings.
    virtual void removeUserSettings() = 0;
    // Gives the settings the user's saved defaults, or the factory settings when there are none.
    virtual void applySettings() = 0;

    // The window on which alert sheets about this document are shown.
    virtual QWidget* windowForSheet() const = 0;
};

} // namespace zn
