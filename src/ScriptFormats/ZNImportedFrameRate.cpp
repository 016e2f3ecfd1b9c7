/*
 * Keeps a project's frame rate as it was before an import and afterwards turns a difference into a
 * message and an undo step. The object must be made before the import sets a rate through adopt,
 * and recordChange called once undo is recorded again. The static helpers decide whether two rates
 * count alike and which value a rate is named by.
 */
#include "ScriptFormats/ZNImportedFrameRate.h"

#include "Common/Timecode/ZNExactFrameRate.h"
#include "Common/Timecode/ZNFramesPerSecondOption.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectFrameRateChange.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"

#include <QCoreApplication>

#include <cmath>

namespace zn {

ZNImportedFrameRate::ZNImportedFrameRate(const ZNProject& project)
    : m_rate(project.masterFrameRate()), m_dropFrames(project.masterDropFrames()),
      m_asFeetAndFrames(project.masterAsFeetAndFrames()), m_name(project.framerateOption().name())
{
}

bool ZNImportedFrameRate::countAlike(const ZNFramesPerSecondOption& a, const ZNFramesPerSecondOption& b)
{
    if (a.dropFrames() != b.dropFrames())
        return false;
    if (a.frameRateCloseEnoughTo(b.frameRate()))
        return true;
    // Two rates off the exact table would both give nullopt, which compare equal; testing exact
    // first keeps them from counting as one rate.
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(a.frameRate());
    return exact && exact == znExactFrameRateOf(b.frameRate());
}

float ZNImportedFrameRate::namedValue(double framesPerSecond)
{
    const std::optional<ZNExactFrameRate> exact = znExactFrameRateOf(framesPerSecond);
    // 24000/1001 is 23.976023…, times 1000 rounds to 23976, giving 23.976.
    return float(exact ? std::round(exact->framesPerSecond() * 1000.0) / 1000.0 : framesPerSecond);
}

bool ZNImportedFrameRate::adopt(ZNProject& project, float rate, bool dropFrame)
{
    if (countAlike(
            ZNFramesPerSecondOption::fpsOptionWithFrameRate(rate, dropFrame),
            ZNFramesPerSecondOption::fpsOptionWithFrameRate(project.masterFrameRate(), project.masterDropFrames())))
        return false;
    project.setTimeCodeOptionWithFramerate(rate, dropFrame);
    return true;
}

QString ZNImportedFrameRate::recordChange(ZNProject& project) const
{
    // The names are compared, not the numbers, so a change that keeps the name is neither told nor
    // made undoable.
    const QString after = project.framerateOption().name();
    if (after == m_name)
        return {};
    QString told = QCoreApplication::translate("ZNImportedFrameRate", "The project's frame rate changed from %1 to %2.")
                       .arg(m_name, after);
    ObjectContext* context = project.context();
    UndoManager* undo = context ? context->undoManager() : nullptr;
    if (!undo || !undo->isUndoRegistrationEnabled())
        return told;
    {
        const ZNUndoStep step(context, ZNProjectFrameRateChange::undoActionName());
        // The snapshot is copied because this object may be gone when undo runs; the project is
        // held by reference and must outlive the registration.
        undo->registerUndo(
            [&project, before = *this] {
                // Setting it registers the way forward: Edit ▸ Redo.
                project.setTimeCodeOptionWithFramerate(before.m_rate, before.m_dropFrames, before.m_asFeetAndFrames);
            },
            context);
    }
    return told + u' ' +
           QCoreApplication::translate("ZNImportedFrameRate", "Edit ▸ Undo %1 gives it %2 again.")
               .arg(ZNProjectFrameRateChange::undoActionName(), m_name);
}

} // namespace zn
