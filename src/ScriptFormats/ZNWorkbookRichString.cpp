/*
 * Pairs each text with its format and hands the pairs to the library as a null-ended list; both
 * vectors must be equally long.
 */
#include "ScriptFormats/ZNWorkbookRichString.h"

namespace zn {

lxw_error znWriteRichString(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t column, std::vector<QByteArray>& texts,
                            const std::vector<lxw_format*>& formats)
{
    // Sized in advance, as the list keeps pointers into it.
    std::vector<lxw_rich_string_tuple> tuples(texts.size());
    std::vector<lxw_rich_string_tuple*> list;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        tuples[i] = lxw_rich_string_tuple{formats[i], texts[i].data()};
        list.push_back(&tuples[i]);
    }
    list.push_back(nullptr);
    return worksheet_write_rich_string(sheet, row, column, list.data(), nullptr);
}

} // namespace zn
