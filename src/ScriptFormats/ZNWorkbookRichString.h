#pragma once

#include <QByteArray>

#include <xlsxwriter.h>

#include <vector>

namespace zn {

// One cell of the runs' texts (UTF-8), each in the format beside it, as the library's rich string.
lxw_error znWriteRichString(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::vector<QByteArray>& texts,
                            const std::vector<lxw_format*>& formats);

} // namespace zn
