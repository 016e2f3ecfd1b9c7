#pragma once

#include <Qt>

namespace zn {

// The model object a row or node stands for (its "represented object"), as a QVariant. Models
// that the item-view helpers work on answer this role; managed objects travel as
// QVariant::fromValue<ManagedObject*>.
inline constexpr int ZNRepresentedObjectRole = Qt::UserRole + 0x5A4E;

} // namespace zn
