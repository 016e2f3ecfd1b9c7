#pragma once

#include "Platform/ZNError.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

// A table written as a one-sheet workbook of plain string cells, row r and column c of the table
// in the sheet's row r and column c. The workbook goes to a temporary file beside the destination,
// which it replaces only when complete; any failure names the file.
std::optional<ZNError> writeWorkbookTable(const QString& path, const std::vector<QStringList>& rows);

} // namespace zn
