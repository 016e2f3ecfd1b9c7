#pragma once

#include "Platform/ZNError.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace zn {

// The project maintenance tasks the project settings start when the sheet ends: retiming every
// scene by a pull-up/pull-down ratio, and rebuilding the words of languages whose delimiter
// changed. The project maintenance subsystem provides them; until then a null object says it
// cannot, and the controls that need them stay off.
class ZNProjectSettingsTasks {
public:
    // Nothing on success, the task's error otherwise; on the main thread.
    using Completion = std::function<void(std::optional<ZNError>)>;
    virtual ~ZNProjectSettingsTasks() = default;
    virtual bool canPull() const = 0;
    virtual void startPulling(double ratio, Completion completion) = 0;
    virtual bool canReloadWords() const = 0;
    virtual void startInsertWordDelimiter(const QStringList& languageCodes, Completion completion) = 0;
};

class ZNNullProjectSettingsTasks final : public ZNProjectSettingsTasks {
public:
    bool canPull() const override { return false; }
    void startPulling(double, Completion completion) override;
    bool canReloadWords() const override { return false; }
    void startInsertWordDelimiter(const QStringList&, Completion completion) override;
};

} // namespace zn
