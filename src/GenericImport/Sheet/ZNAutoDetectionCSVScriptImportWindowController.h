#pragma once

#include "GenericImport/Sheet/ZNCSVScriptImportWindowController.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"

#include <QStringList>

#include <functional>
#include <vector>

namespace zn {

// The import sheet as the detection assistant uses it: the rows become untimed script lines
// handed back to the caller instead of lines written into the project. After the first load
// the frame rate, feet+frames, reload and rescan stay fixed, and the timing options are off.
// The caller ends the sheet from its completion or cancel.
class ZNAutoDetectionCSVScriptImportWindowController : public ZNCSVScriptImportWindowController {
    Q_OBJECT
public:
    using Completion = std::function<void(const std::vector<ZNAutoDetectionImportScriptNode>& nodes,
                                          const QStringList& languageCodes)>;
    using ZNCSVScriptImportWindowController::ZNCSVScriptImportWindowController;

    Completion completion;
    std::function<void()> cancel;
    const std::vector<ZNAutoDetectionImportScriptNode>& scriptNodes() const { return m_scriptNodes; }

    bool canConfigureAvoidOverlap() const override { return false; }
    bool canConfigureEndTimeAdjustment() const override { return false; }
    void cancelImport() override;

protected:
    void enableAfterBackgroundTask() override;
    void doStartImport() override;

private:
    std::vector<ZNAutoDetectionImportScriptNode> m_scriptNodes;
};

} // namespace zn
