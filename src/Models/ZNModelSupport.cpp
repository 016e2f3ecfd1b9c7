/*
 * Gives the model's entities fixed text colours, deferred calls, entity lookup, a sort order, and
 * date and text conversion. These functions are independent of each other and keep no state here.
 * The undo pause works as a pair instead: its constructor disables registration and its destructor
 * enables it again.
 */
#include "Models/ZNModelSupport.h"

#include "Models/ZNProjectModel.h"
#include "Platform/MainQueue.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"

namespace zn {

QColor znControlTextColor()
{
    return QColor(0, 0, 0);
}

QColor znDisabledControlTextColor()
{
    return QColor(0, 0, 0, 64);
}

QColor znTextColor()
{
    return QColor(0, 0, 0);
}

void znPerformOnNextTurn(ManagedObject* object, std::function<void()> fn)
{
    if (!object || !object->context() || !MainQueue::isMainThread())
        return;
    // The handle is tested first because the raw object pointer may dangle once the context is
    // gone.
    mainQueue().nextTurn([handle = object->context()->lifetime(), object, fn = std::move(fn)] {
        if (handle.expired() || object->isDeleted())
            return;
        fn();
    });
}

const EntityDescription* znModelEntityFor(std::type_index cls)
{
    return ZNProjectModel::sharedModel()->entityForClass(cls);
}

bool znStartThenCreationBefore(const std::optional<double>& startA, const std::optional<QDateTime>& createdA,
                               const std::optional<double>& startB, const std::optional<QDateTime>& createdB)
{
    // Two absent starts fall through to the creation dates.
    if (startA.has_value() != startB.has_value())
        return !startA.has_value();
    if (startA && *startA != *startB)
        return *startA < *startB;
    const QDateTime ca = createdA.value_or(QDateTime());
    const QDateTime cb = createdB.value_or(QDateTime());
    if (ca.isValid() != cb.isValid())
        return !ca.isValid();
    return ca < cb;
}

double znSecondsSince1970(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return 0.0;
    // Dividing as double keeps the milliseconds: 1500 becomes 1.5.
    return double(date->toMSecsSinceEpoch()) / 1000.0;
}

QString znTruncatedAtCodePoint(const QString& text, qsizetype maxUnits)
{
    if (text.size() <= maxUnits)
        return text;
    qsizetype cut = std::max<qsizetype>(maxUnits, 0);
    // Here cut is below text.size(), so at(cut) is in range. A two-unit emoji cut at 1 gives empty
    // text.
    if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate())
        --cut;
    return text.left(cut);
}

ZNUndoRegistrationPause::ZNUndoRegistrationPause(ObjectContext* context) : m_context(context)
{
    if (m_context && m_context->undoManager())
        m_context->undoManager()->disableUndoRegistration();
}

ZNUndoRegistrationPause::~ZNUndoRegistrationPause()
{
    // Balances the constructor's call, so the context must outlive this object.
    if (m_context && m_context->undoManager())
        m_context->undoManager()->enableUndoRegistration();
}

} // namespace zn
