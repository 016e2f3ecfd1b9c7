/*
 * Keeps the settings in memory as four tables: the listed keys, their kinds, the factory values
 * and the current values. Setting a value changes only the current ones; the public user-settings
 * store takes effect when applySettings copies it over them. The interface's three changing calls
 * are noted in calls, in order, so that a test can check their sequence.
 */
#pragma once

#include "Common/Defaults/PreferenceProjectDocument.h"

#include <QMap>
#include <QVariantMap>

#include <vector>

namespace zn::test {

// A project document with a handful of settings of each kind, their factory values and a
// user-settings store, recording what the registry asks of it.
class FakeProjectDocument final : public PreferenceProjectDocument {
public:
    FakeProjectDocument()
    {
        // timelineZoomScale has a kind but is not among the listed keys, so settingKind knows it
        // while settingKeys leaves it out.
        m_kinds = {{"videoScrollTextSpeed", SettingKind::Real},     {"videoCountdownMode", SettingKind::Integer},
                   {"videoRecordIndicatorShow", SettingKind::Flag}, {"videoRecordIndicatorColor", SettingKind::Text},
                   {"videoScrollTextFontName", SettingKind::Text},  {"timelineZoomScale", SettingKind::Number}};
        // The last key is one the entity does not have (a key of a newer version).
        m_keys = {"videoScrollTextSpeed",      "videoCountdownMode",      "videoRecordIndicatorShow",
                  "videoRecordIndicatorColor", "videoScrollTextFontName", "videoFutureSetting"};
        // videoScrollTextFontName has no factory value, so settingValue gives an invalid QVariant
        // for it until one is set.
        m_factory = {{"videoScrollTextSpeed", 200.0f},
                     {"videoCountdownMode", 2},
                     {"videoRecordIndicatorShow", true},
                     {"videoRecordIndicatorColor", "#ff0000"}};
        m_values = m_factory;
    }

    QStringList settingKeys() const override { return m_keys; }
    std::optional<SettingKind> settingKind(const QString& key) const override
    {
        auto it = m_kinds.constFind(key);
        return it == m_kinds.constEnd() ? std::nullopt : std::optional<SettingKind>(*it);
    }
    QVariant settingValue(const QString& key) const override { return m_values.value(key); }
    void setSettingValue(const QString& key, const QVariant& value) override
    {
        calls.push_back("set " + key);
        if (value.isValid())
            m_values.insert(key, value);
        else
            m_values.remove(key);
    }
    void removeUserSettings() override
    {
        calls.push_back("removeUserSettings");
        userSettings.clear();
    }
    void applySettings() override
    {
        calls.push_back("applySettings");
        // Replaces the whole map without merging: a store that holds only videoCountdownMode = 3
        // leaves just that key, and the factory speed and colour are gone.
        m_values = userSettings.isEmpty() ? m_factory : userSettings;
    }
    QWidget* windowForSheet() const override { return nullptr; }

    QVariantMap values() const { return m_values; }
    // Goes around setSettingValue, so nothing is added to calls.
    void setValues(const QVariantMap& values) { m_values = values; }

    QVariantMap userSettings;
    std::vector<QString> calls;

private:
    QStringList m_keys;
    QMap<QString, SettingKind> m_kinds;
    QVariantMap m_factory;
    QVariantMap m_values;
};

} // namespace zn::test
