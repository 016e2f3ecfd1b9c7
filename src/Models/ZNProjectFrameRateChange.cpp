/*
 * Changes a project's frame rate as one undo step, then tells the user which timecode labels
 * changed with it. An instance is a snapshot of the old rate, start label and line labels, and
 * whatMoved compares it with the project as it is now. changeAndTell runs the whole sequence:
 * snapshot, change, comparison, alert. The project must outlive the snapshot, which keeps only a
 * pointer to it.
 */
#include "Models/ZNProjectFrameRateChange.h"

#include "Models/ZNFilmedLine.h"
#include "Models/ZNProject.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"

#include <QCoreApplication>

namespace zn {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ZNProjectFrameRateChange", text);
}

// Drop frame only writes its labels with other separators: the same digits name the same frame.
bool sameFrame(QString a, QString b)
{
    // Both labels are copies, so the callers' strings stay intact. "01:00:10;05" and "01:00:10:05"
    // compare equal, while "01:00:10:05" and "01:00:10:06" do not.
    for (QString* label : {&a, &b})
        label->replace(u';', u':').replace(u'.', u':');
    return a == b;
}

} // namespace

ZNProjectFrameRateChange::ZNProjectFrameRateChange(ZNProject& project)
    : m_project(&project), m_rateBefore(project.framerateOption().name()),
      m_startBefore(project.masterStartOffsetTimecode())
{
    for (ZNFilmedLine* line : project.sortedFilmedLinesWithoutFiltering())
        if (!line->isDeleted())
            m_linesBefore.emplace_back(line, line->startTimeCode());
}

QString ZNProjectFrameRateChange::undoActionName()
{
    return tr("Change Frame Rate");
}

// Answers nothing when neither the start nor a remaining line shows other digits, so a change of
// separators alone raises no alert.
std::optional<AlertRequest> ZNProjectFrameRateChange::whatMoved() const
{
    QStringList said;
    const QString startAfter = m_project->masterStartOffsetTimecode();
    const bool startMoved = !sameFrame(m_startBefore, startAfter);
    if (startMoved)
        said << tr("Its start keeps its place on the picture, so its label changes: %1 is now %2.")
                    .arg(m_startBefore, startAfter);
    qsizetype moved = 0;
    QString firstBefore, firstAfter;
    for (const auto& [line, before] : m_linesBefore) {
        if (line->isDeleted())
            continue;
        const QString after = line->startTimeCode();
        if (sameFrame(before, after))
            continue;
        // Counts each moved line but keeps only the labels of the first, in the snapshot's sorted
        // order.
        if (moved++ == 0) {
            firstBefore = before;
            firstAfter = after;
        }
    }
    const qsizetype all = qsizetype(m_linesBefore.size());
    // The wording follows moved against all: 1 of 1, 1 of 5, 5 of 5 and 3 of 5 each take their own
    // sentence, and 0 adds none.
    if (moved == 1 && all == 1)
        said << tr("Its line keeps its place on the picture, so its label changes: %1 is now %2.")
                    .arg(firstBefore, firstAfter);
    else if (moved == 1)
        said << tr("One of its %1 lines keeps its place on the picture, so its label changes: %2 is now %3.")
                    .arg(all)
                    .arg(firstBefore, firstAfter);
    else if (moved == all && moved > 1)
        said << tr("Its %1 lines keep their place on the picture, so their labels change: the first, %2, is now %3.")
                    .arg(moved)
                    .arg(firstBefore, firstAfter);
    else if (moved > 0)
        said << tr("%1 of its %2 lines keep their place on the picture, so their labels change: the first of them, "
                   "%3, is now %4.")
                    .arg(moved)
                    .arg(all)
                    .arg(firstBefore, firstAfter);
    if (said.isEmpty())
        return std::nullopt;
    AlertRequest request;
    request.style = AlertRequest::Style::Informational;
    request.title = tr("The labels changed with the frame rate.");
    request.message =
        tr("The project counts at %1 now, no longer at %2.").arg(m_project->framerateOption().name(), m_rateBefore) +
        u' ' + said.join(u' ');
    request.buttons = {tr("OK")};
    return request;
}

void ZNProjectFrameRateChange::changeAndTell(ZNProject& project, qint64 index, QWidget* window,
                                             const std::function<void()>& alongside)
{
    const auto& options = ZNFramesPerSecondOption::possibleFpsOptions();
    // An index outside the list, such as ZNProject::kNotFound, falls back to the first option.
    changeAndTell(project, options.at(index >= 0 && index < options.size() ? qsizetype(index) : 0), window, alongside);
}

void ZNProjectFrameRateChange::changeAndTell(ZNProject& project, const ZNFramesPerSecondOption& option, QWidget* window,
                                             const std::function<void()>& alongside)
{
    // Must be taken before the rate is set; taken later, it would hold the new labels and find no
    // difference.
    const ZNProjectFrameRateChange change(project);
    {
        // The braces end the undo step before the alert is asked for. What alongside changes
        // belongs to the same step, so one undo reverts it together with the rate.
        const ZNUndoStep step(project.context(), undoActionName());
        project.setTimeCodeOptionWithFramerate(option.frameRate(), option.dropFrames());
        if (alongside)
            alongside();
    }
    if (const std::optional<AlertRequest> told = change.whatMoved())
        AlertService::instance().ask(*told, window, [](AlertResponse) {});
}

} // namespace zn
