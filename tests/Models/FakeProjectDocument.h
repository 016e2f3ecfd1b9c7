#pragma once

// A stand-in for the project document, for the model's tests: an in-memory per-project
// configuration and flags that record what the model asked of it.

#include "Models/ZNProjectDocument.h"

#include <QVariantMap>

namespace zn::test {

class FakeProjectDocument final : public ZNProjectDocument {
public:
    QVariant projectConfigurationForKey(const QString& key) const override { return configuration.value(key); }
    void setProjectConfiguration(const QVariant& value, const QString& key) override
    {
        ++configurationWrites;
        if (value.isValid())
            configuration.insert(key, value);
        else
            configuration.remove(key);
    }
    std::optional<QString> pinnedCharacterUUIDIfExists() const override { return std::nullopt; }
    bool isHighPerformanceModeEnabled() const override { return highPerformance; }
    void setHighPerformanceModeEnabled(bool on) override { highPerformance = on; }
    void setUsingLiveFeed(bool on) override { liveFeed = on; }
    bool usingRemoteMediaFile() const override { return false; }
    ZNWaveForm* remoteMediaWaveForm() override { return nullptr; }
    QWidget* windowForSheet() const override { return nullptr; }
    void noteChange() override { ++changes; }

    QVariantMap configuration;
    int configurationWrites = 0;
    int changes = 0;
    bool highPerformance = false;
    bool liveFeed = true;
};

} // namespace zn::test
