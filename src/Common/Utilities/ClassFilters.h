#pragma once

#include <QList>

namespace zn {

// Filters on lists of pointers to polymorphic objects: "of the class" means the class or a
// subclass of it.

template <typename T, typename List> bool containsObjectsWithKindOfClass(const List& list)
{
    for (const auto& element : list) {
        if (dynamic_cast<const T*>(&*element))
            return true;
    }
    return false;
}

// True for an empty list.
template <typename T, typename List> bool containsObjectsOnlyKindOfClass(const List& list)
{
    for (const auto& element : list) {
        if (!dynamic_cast<const T*>(&*element))
            return false;
    }
    return true;
}

template <typename T, typename List> QList<T*> subarrayWithKindOfClass(const List& list)
{
    QList<T*> result;
    for (const auto& element : list) {
        if (auto* match = dynamic_cast<T*>(&*element))
            result.append(match);
    }
    return result;
}

} // namespace zn
