#pragma once

// Helpers shared by the files of the script edit controller.

#include "Models/ZNFilmedLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/UndoManager.h"
#include "ScriptEditor/ZNScriptEditController.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QSet>

#include <algorithm>
#include <vector>

namespace zn::scriptedit {

inline QString tr(const char* text)
{
    return QCoreApplication::translate("ZNScriptEditController", text);
}

inline bool byOrder(const ZNScriptNode* a, const ZNScriptNode* b)
{
    return a->order() < b->order();
}

template <typename T> std::vector<T*> ofKind(const std::vector<ManagedObject*>& objects)
{
    std::vector<T*> out;
    for (ManagedObject* o : objects)
        if (auto* t = dynamic_cast<T*>(o))
            out.push_back(t);
    return out;
}

// By the default line's start, then by creation: the order the script reads in.
inline void sortByStartThenCreation(std::vector<ZNFilmedLine*>& lines)
{
    std::stable_sort(lines.begin(), lines.end(), [](const ZNFilmedLine* a, const ZNFilmedLine* b) {
        const double sa = a->currentSpokenLineStart().value_or(0.0);
        const double sb = b->currentSpokenLineStart().value_or(0.0);
        if (sa != sb)
            return sa < sb;
        return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
    });
}

template <typename T> void appendDistinct(std::vector<T*>& list, T* item)
{
    if (item && std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(item);
}

// The same for lists as long as a selection: seen holds what the list holds.
template <typename T> void appendDistinct(std::vector<T*>& list, QSet<T*>& seen, T* item)
{
    if (item && !seen.contains(item)) {
        seen.insert(item);
        list.push_back(item);
    }
}

// Lines of a character in time order, regardless of filters.
inline bool byCurrentStartThenCreation(const ZNFilmedLine* a, const ZNFilmedLine* b)
{
    const std::optional<double> sa = a->currentSpokenLineStart();
    const std::optional<double> sb = b->currentSpokenLineStart();
    if (sa != sb)
        return sa < sb;
    return a->createdAt().value_or(QDateTime()) < b->createdAt().value_or(QDateTime());
}

} // namespace zn::scriptedit

namespace zn {

// One undo group of the document's undo manager for the span of a scope; with a name, the step
// it belongs to is named so unless something inside named it.
struct ZNScriptEditController::UndoGroup {
    explicit UndoGroup(ObjectContext* context, QString stepName = {})
        : undo(context ? context->undoManager() : nullptr), name(std::move(stepName))
    {
        if (undo)
            undo->beginUndoGrouping();
    }
    ~UndoGroup()
    {
        if (!undo)
            return;
        if (!name.isEmpty())
            undo->nameOpenStepUnlessNamed(name);
        undo->endUndoGrouping();
    }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;
    UndoManager* undo;
    QString name;
};

} // namespace zn
