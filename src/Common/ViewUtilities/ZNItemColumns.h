#pragma once

#include <QVariant>

#include <Qt>

namespace zn {

class ManagedObject;

// The columns a list or tree of model objects shows: what each cell of an object answers and
// takes. A model without one shows the object's text in its single column.
class ZNItemColumns {
public:
    virtual ~ZNItemColumns() = default;
    virtual int columnCount() const = 0;
    virtual QVariant headerData(int column, int role) const = 0;
    virtual QVariant data(ManagedObject* object, int column, int role) const = 0;
    virtual Qt::ItemFlags flags(ManagedObject* object, int column) const = 0;
    // Answers whether the value was taken.
    virtual bool setData(ManagedObject* object, int column, const QVariant& value, int role) = 0;
};

} // namespace zn
