#pragma once

// Small helpers shared by the entities of the project model.

#include "Models/ModelsLog.h"
#include "Platform/ObjectGraph/ManagedObject.h"

#include <QColor>
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <typeindex>

namespace zn {

class ObjectContext;

// Validation errors of model values (a taken character name, a bad language code or name), in
// the domain kZNErrorDomain2.
inline constexpr int kZNModelValidationErrorCode = 100;

// Text in Unicode composed form (NFC), as the model stores and compares it.
inline QString nfc(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C);
}

// The colours the model hands to views for text, as the platform's standard ones.
QColor znControlTextColor();
QColor znDisabledControlTextColor();
QColor znTextColor();

// Runs fn on the next turn of the main run loop, unless the object's context is gone or the
// object was deleted by then. Off the main thread nothing is scheduled: worker threads of the
// model have no run loop.
void znPerformOnNextTurn(ManagedObject* object, std::function<void()> fn);

// The project model's entity for a class of it.
const EntityDescription* znModelEntityFor(std::type_index cls);

// The object as the model's T when it is of exactly T's entity, else null. Told by the entity:
// walks over thousands of lines and their children cost no dynamic cast.
template <typename T> T* asEntity(ManagedObject* object)
{
    static const EntityDescription* const entity = znModelEntityFor(typeid(T));
    return object && &object->entity() == entity ? static_cast<T*>(object) : nullptr;
}
template <typename T> const T* asEntity(const ManagedObject* object)
{
    return asEntity<T>(const_cast<ManagedObject*>(object));
}

// The model's ordering by a start time, then creation time; absent values come first.
bool znStartThenCreationBefore(const std::optional<double>& startA, const std::optional<QDateTime>& createdA,
                               const std::optional<double>& startB, const std::optional<QDateTime>& createdB);

// Seconds since 1970-01-01 UTC, as project data writes dates; 0 for no date.
double znSecondsSince1970(const std::optional<QDateTime>& date);

// The first maxUnits UTF-16 units of text, one shorter when the cut would split a surrogate pair.
QString znTruncatedAtCodePoint(const QString& text, qsizetype maxUnits);

// Turns undo registration off on the context's undo manager for its lifetime (counted, so
// nesting is fine).
class ZNUndoRegistrationPause {
public:
    explicit ZNUndoRegistrationPause(ObjectContext* context);
    ~ZNUndoRegistrationPause();
    ZNUndoRegistrationPause(const ZNUndoRegistrationPause&) = delete;
    ZNUndoRegistrationPause& operator=(const ZNUndoRegistrationPause&) = delete;

private:
    ObjectContext* m_context;
};

} // namespace zn
