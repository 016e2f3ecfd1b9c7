// Conforming change lists: any file either is refused with a message or gives rows that the
// validator judges and the loader turns into items (or leaves out) without a crash; an item's
// texts and times are always readable.

#include "Common/Timecode/ZNTimeCodeOption.h"
#include "Document/Document.h"
#include "FuzzSupport.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNTimelineMarker.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/UserDefaults.h"
#include "SubtitleFormats/Conforming/ZNConformDataLoaderForConformaliser.h"
#include "SubtitleFormats/Conforming/ZNConformManager.h"

#include <cstddef>
#include <cstdint>

// Turns the input into change-list rows, has the validator judge them, and lets the loader build
// items from the same rows against one small document. Validator and loader share one time code
// option, so both read the times the same way. Defaults and document are static and serve every
// input of the run, while rows, option and items are made anew each time. Each item then has all
// its actions selected in turn, and a broken check ends in the fuzz macro.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace zn;
    fuzz::ensureApplication();
    static UserDefaults defaults(fuzz::scratchPath(QStringLiteral("defaults.ini")));
    // Built on the first input only and kept for the whole run; the defaults stand before it
    // because the document holds their address. The ids L1 and K1 are fixed, so an input naming
    // them means the same line and marker on every run.
    static Document* document = [] {
        auto* made = new Document(&defaults);
        made->findOrCreateProject();
        ZNProject* project = made->project();
        ObjectContext& context = *made->managedObjectContext();
        auto* scene = context.insert<ZNScene>();
        scene->setProject(project);
        scene->setStart(36000.0);
        auto* line =
            ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(nullptr, scene, 36001.0, QStringLiteral("Hi"));
        line->setUuid(QStringLiteral("L1"));
        auto* marker = context.insert<ZNTimelineMarker>();
        marker->setTime(36002.0);
        marker->setUniqueKey(QStringLiteral("K1"));
        return made;
    }();
    const QByteArrayView bytes(data, static_cast<qsizetype>(size));
    QStringList rows;
    ZNError error;
    if (!ZNConformManager::changeListRows(bytes, QStringLiteral("changes.txt"), &rows, &error)) {
        ZN_FUZZ_CHECK(!error.message.isEmpty());
        return 0;
    }
    // Feet and frames on odd first bytes: the other way of writing times.
    auto option =
        std::make_shared<ZNTimeCodeOption>(size && (data[0] & 1) ? 24.0f : 25.0f, false, size && (data[0] & 1));
    ZNConformDataValidatorForConformaliser validator(rows, option);
    // A refusal must say which line it is about, yet it does not end the run: the loader gets the
    // refused rows too.
    if (!validator.validate())
        ZN_FUZZ_CHECK(validator.validationResultMessage().startsWith(QStringLiteral("Line ")));
    std::vector<ZNConformResultItem> items = ZNConformDataLoaderForConformaliser(rows, option)
                                                 .conformResultItemsInContext(*document->managedObjectContext());
    ZN_FUZZ_CHECK(items.size() <= std::size_t(rows.size()));
    for (ZNConformResultItem& item : items) {
        ZN_FUZZ_CHECK(!item.allPossibleActions().isEmpty());
        // The selected index has to fall inside the list: with three actions 0 to 2 pass and 3
        // fails.
        ZN_FUZZ_CHECK(item.indexOfSelectedAction() < quint32(item.allPossibleActions().size()));
        (void)item.timecodeInChange();
        (void)item.timecodeOutChange();
        (void)item.color();
        for (quint32 i = 0; i < quint32(item.allPossibleActions().size()); ++i) {
            // The update follows the selection, and only then is the selected action compared with
            // the one its name stands for.
            item.setIndexOfSelectedAction(i);
            item.updateWithSelectedActionChange();
            ZN_FUZZ_CHECK(item.selectedAction() == item.actionNameToAction(item.allPossibleActions()[qsizetype(i)]));
        }
    }
    fuzz::settle();
    return 0;
}
