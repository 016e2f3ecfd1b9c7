#pragma once

#include <QString>

namespace zn {

// The text a spreadsheet program shows for a number in a cell, from the cell's number format:
// the format codes of ECMA-376 Part 1 (18.8.30, 18.8.31), which .xls workbooks share. Times of
// day are written hh:mm:ss whatever the code, so that a time column reads them alike.
class ZNSpreadsheetNumberFormat {
public:
    enum class Kind { General, Number, Date, TimeOfDay, ElapsedTime };

    // The code of a built-in format; empty for General and for ids without a fixed code.
    static QString builtinCode(int id);
    static Kind kindOf(const QString& code);
    // date1904: the workbook counts its days from 1 January 1904 instead of 1900.
    static QString render(double value, const QString& code, bool date1904);
    // hh:mm:ss of a number of days, to the nearest second; whole days drop out unless elapsed.
    static QString clockTime(double days, bool elapsed);
    // Without a format: integers whole, others to 15 significant digits.
    static QString general(double value);
};

} // namespace zn
