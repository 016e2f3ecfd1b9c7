/*
 * Takes a snapshot of a context's filmed lines into a hash by uuid, holding plain values, so that
 * a lookup no longer needs the context.
 */
#include "DialogueRecording/ZNTakeLines.h"

#include "DialogueRecording/ZNLocalRecordingFileInformationCollector.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <algorithm>

namespace zn {

ZNTakeLines ZNTakeLines::of(ObjectContext* context)
{
    ZNTakeLines lines;
    if (!context)
        return lines;
    for (const ZNFilmedLine* line : context->fetch<ZNFilmedLine>()) {
        const std::optional<QString> uuid = line->uuid();
        if (!uuid)
            continue;
        const ZNCharacter* character = line->character();
        // A missing character or name becomes an empty string for takeCharacterName to handle. A
        // negative number is raised to 0 first, as the unsigned type would turn it into a huge
        // one.
        lines.m_lines.insert(*uuid,
                             Line{takeCharacterName(character ? character->name().value_or(QString()) : QString()),
                                  std::uint64_t(std::max<qint64>(0, line->lineNumber())), line->startTime()});
    }
    return lines;
}

ZNTakeLines ZNTakeLines::renumbered(ObjectContext* context)
{
    if (ZNProject* project = context ? ZNProject::projectInManagedObjectContext(context) : nullptr) {
        qint64 counter = 1;
        // The counter runs on across scenes: scenes of 3 and 2 lines get 1 to 3 and 4 to 5.
        for (ZNScene* scene : project->allSortedScenes())
            for (ZNFilmedLine* line : scene->sortedFilmedLine())
                line->setLineNumber(counter++);
    }
    return of(context);
}

} // namespace zn
