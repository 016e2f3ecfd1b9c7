#pragma once

#include "BackgroundTask/ZNBaseTask.h"
#include "GenericImport/Detector/ZNNoteStringDetector.h"
#include "GenericImport/IntermediateData/ZNImportDataSentenceSplitter.h"
#include "Models/ZNAutoDetectionImportScriptNode.h"

#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

// Reads the typed rows of a script table into untimed lines for the detection assistant. Runs
// on the calling (main) thread and writes nothing into the project.
class ZNAutoDetectionGenericImportTask : public ZNBaseTask, public ZNImportColumnQueries {
public:
    explicit ZNAutoDetectionGenericImportTask(ZNTaskDocument* document);

    ZNScriptImportDataRows dataRows;
    QString defaultLanguageCode;
    std::optional<ZNNoteStringDetectorGroup> onScreenNoteDetector;
    bool shouldSplitSentences = false;
    ZNSentenceSplitFunction sentenceSplitter; // the default one when not set

    // Shows the progress sheet, runs the work at once and finishes on a later turn.
    void start() override;
    bool taskMain() override;

    const std::vector<ZNAutoDetectionImportScriptNode>& scriptNodes() const { return m_scriptNodes; }
    // The default code first when the import has it, then the others in ascending order.
    QStringList containingLanguageCodes() const;

protected:
    void runWorkStep() override { }

private:
    void setupImportEnvironments();
    void importRow(const ZNScriptImportDataRow& row);

    std::vector<ZNAutoDetectionImportScriptNode> m_scriptNodes;
    std::shared_ptr<const ZNTimeCodeOption> m_timecodeOption;
    QStringList m_importingLanguageCodes; // ascending
};

} // namespace zn
