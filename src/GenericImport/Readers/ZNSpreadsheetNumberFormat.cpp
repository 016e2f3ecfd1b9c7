/*
 * Turns a cell's number and its format code into the text to show for it. render() asks kindOf()
 * what the code's first section describes, and the answer picks the path: plain number, clock
 * time, calendar date or digit placeholders. Kinds and dates both rest on the tokens made by
 * dateTokens(); placeholders are read by renderNumberSection(), which writes magnitudes and leaves
 * the minus sign to render(). Infinities, NaN and negative times or dates fall back to general().
 * Nothing is stored between calls, so their order is free.
 */
#include "GenericImport/Readers/ZNSpreadsheetNumberFormat.h"

#include <QDate>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zn {

namespace {

// The largest day count a spreadsheet shows as a date (31 December 9999).
constexpr double kLastDay = 2958465.0;

// The first section of a code that applies to the value, its literal text kept apart from the
// letters that stand for parts of the number.
QStringList sections(const QString& code)
{
    // Splits at each ";" that is neither quoted nor escaped. Quotes and backslashes stay in the
    // parts, because dateTokens() and renderNumberSection() read them again. "#,##0 ;[Red](#,##0)"
    // gives "#,##0 " and "[Red](#,##0)".
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == u'"')
            quoted = !quoted;
        if (c == u'\\' && !quoted && i + 1 < code.size()) {
            current += c;
            current += code[++i];
            continue;
        }
        if (c == u';' && !quoted) {
            parts << current;
            current.clear();
            continue;
        }
        current += c;
    }
    // Added even when empty, so the list has at least one part and callers may take front()
    // without a check.
    parts << current;
    return parts;
}

// One piece of a date or time code. Letter runs are stored in lower case and their length chooses
// the form shown, so "MMM" becomes Month with "mmm"; a Fraction holds its zeros without the point.
struct Token {
    enum Type { Literal, Year, Month, Day, Hour, Minute, Second, Fraction, AmPm, Elapsed } type = Literal;
    QString text; // the literal, or the letters as written
};

std::vector<Token> dateTokens(const QString& section)
{
    std::vector<Token> tokens;
    const auto literal = [&](const QString& text) {
        if (!tokens.empty() && tokens.back().type == Token::Literal)
            tokens.back().text += text;
        else
            tokens.push_back({Token::Literal, text});
    };
    for (qsizetype i = 0; i < section.size();) {
        const QChar c = section[i];
        const QChar lower = c.toLower();
        // An unclosed quote or bracket runs to the end of the section: mid() takes -1 as "the
        // rest", and i jumps to size(), which ends the loop.
        if (c == u'"') {
            const qsizetype end = section.indexOf(u'"', i + 1);
            literal(section.mid(i + 1, end < 0 ? -1 : end - i - 1));
            i = end < 0 ? section.size() : end + 1;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            if (i + 1 < section.size())
                literal(c == u'\\' ? QString(section[i + 1]) : c == u'_' ? QStringLiteral(" ") : QString());
            i += 2;
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            const QString inside = section.mid(i + 1, end < 0 ? -1 : end - i - 1).toLower();
            // A run of one repeated letter counts elapsed time: "[hh]" passes, while "[Red]" does
            // not and is dropped.
            if (!inside.isEmpty() && (inside.count(inside[0]) == inside.size()) &&
                (inside[0] == u'h' || inside[0] == u'm' || inside[0] == u's'))
                tokens.push_back({Token::Elapsed, inside});
            i = end < 0 ? section.size() : end + 1; // colours, conditions, locales show nothing
        } else if (section.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0) {
            // Matched as a whole, since each M would otherwise be taken for a month.
            tokens.push_back({Token::AmPm, QStringLiteral("AM/PM")});
            i += 5;
        } else if (section.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            tokens.push_back({Token::AmPm, QStringLiteral("A/P")});
            i += 3;
        } else if (lower == u'y' || lower == u'e' || lower == u'm' || lower == u'd' || lower == u'h' || lower == u's') {
            qsizetype end = i;
            while (end < section.size() && section[end].toLower() == lower)
                ++end;
            const QString letters = section.mid(i, end - i).toLower();
            Token::Type type = lower == u'd'   ? Token::Day
                               : lower == u'h' ? Token::Hour
                               : lower == u's' ? Token::Second
                               : lower == u'm' ? Token::Month
                                               : Token::Year;
            tokens.push_back({type, letters});
            i = end;
        } else if (c == u'.' && i + 1 < section.size() && section[i + 1] == u'0' && !tokens.empty() &&
                   (tokens.back().type == Token::Second ||
                    (tokens.back().type == Token::Elapsed && tokens.back().text.startsWith(u's')))) {
            // The point starts a fraction only straight after seconds: "ss.00" gives Second "ss"
            // and Fraction "00". Elsewhere it stays a literal.
            qsizetype end = i + 1;
            while (end < section.size() && section[end] == u'0')
                ++end;
            tokens.push_back({Token::Fraction, section.mid(i + 1, end - i - 1)});
            i = end;
        } else {
            literal(QString(c));
            ++i;
        }
    }
    // "m" counts minutes right after hours or right before seconds.
    for (size_t k = 0; k < tokens.size(); ++k) {
        // Three or more letters ask for a month name and stay as they are. In "m/d/yy h:mm" the
        // first m has a day after it and remains Month, while the second follows Hour across the
        // ":" literal and becomes Minute.
        if (tokens[k].type != Token::Month || tokens[k].text.size() > 2)
            continue;
        size_t before = k, after = k + 1;
        while (before > 0 && tokens[before - 1].type == Token::Literal)
            --before;
        while (after < tokens.size() && tokens[after].type == Token::Literal)
            ++after;
        const bool afterHours =
            before > 0 && (tokens[before - 1].type == Token::Hour ||
                           (tokens[before - 1].type == Token::Elapsed && tokens[before - 1].text.startsWith(u'h')));
        const bool beforeSeconds =
            after < tokens.size() && (tokens[after].type == Token::Second ||
                                      (tokens[after].type == Token::Elapsed && tokens[after].text.startsWith(u's')));
        if (afterHours || beforeSeconds)
            tokens[k].type = Token::Minute;
    }
    return tokens;
}

bool hasType(const std::vector<Token>& tokens, std::initializer_list<Token::Type> types)
{
    for (const Token& token : tokens)
        for (const Token::Type type : types)
            if (token.type == type)
                return true;
    return false;
}

QString padded(qint64 value, qsizetype width)
{
    return QString::number(value).rightJustified(width, u'0');
}

QString renderDate(double value, const std::vector<Token>& tokens, bool date1904)
{
    // The 1900 system counts a 29 February 1900 that never was: its day 60.
    qint64 day = qint64(std::floor(value));
    // Day 1 is 1 January 1900 here, while the 1904 system starts at day 0. Serial 61 drops to 60
    // and lands on 1 March 1900; 45292 drops to 45291 and lands on 1 January 2024.
    QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 31);
    if (!date1904 && day >= 60)
        --day;
    // Spreadsheets show at most thousandths of a second.
    int fractionDigits = 0;
    for (const Token& token : tokens)
        if (token.type == Token::Fraction)
            fractionDigits = std::clamp(int(token.text.size()), fractionDigits, 3);
    const double unit = std::pow(10.0, fractionDigits);
    // Rounds once, to the finest unit shown, so that the clock fields and the date carry together.
    // 45291.999999 without a fraction is 86399.9 seconds into its day, hence 86400 ticks, which
    // the next step turns into 00:00:00 of the following day.
    qint64 ticks = std::llround((value - std::floor(value)) * 86400.0 * unit);
    if (ticks >= qint64(86400 * unit)) { // rounded up to midnight
        ticks = 0;
        ++day;
    }
    const QDate date = base.addDays(day);
    const qint64 totalSeconds = ticks / qint64(unit);
    // Counts the whole value, not the time since midnight: 1.5 gives 129600 seconds, which "[h]"
    // shows as 36. This serves codes that mix a date with elapsed time; those without a date go to
    // clockTime().
    const qint64 elapsedSeconds = std::llround(value * 86400.0);
    const bool twelveHours = hasType(tokens, {Token::AmPm});
    QString out;
    for (const Token& token : tokens) {
        const qsizetype n = token.text.size();
        switch (token.type) {
        case Token::Literal:
            out += token.text;
            break;
        case Token::Year:
            out += n <= 2 ? padded(date.year() % 100, 2) : QString::number(date.year());
            break;
        case Token::Month:
            // QLocale::c() gives English names whatever the user's locale. March shows as 3, 03,
            // Mar or March for one to four letters, and as M for five.
            out += n == 1   ? QString::number(date.month())
                   : n == 2 ? padded(date.month(), 2)
                   : n == 3 ? QLocale::c().monthName(date.month(), QLocale::ShortFormat)
                   : n == 5 ? QLocale::c().monthName(date.month()).left(1)
                            : QLocale::c().monthName(date.month());
            break;
        case Token::Day:
            out += n == 1   ? QString::number(date.day())
                   : n == 2 ? padded(date.day(), 2)
                   : n == 3 ? QLocale::c().dayName(date.dayOfWeek(), QLocale::ShortFormat)
                            : QLocale::c().dayName(date.dayOfWeek());
            break;
        case Token::Hour: {
            qint64 hour = totalSeconds / 3600;
            if (twelveHours)
                hour = hour % 12 == 0 ? 12 : hour % 12;
            out += padded(hour, std::min<qsizetype>(n, 2));
            break;
        }
        case Token::Minute:
            out += padded(totalSeconds / 60 % 60, std::min<qsizetype>(n, 2));
            break;
        case Token::Second:
            out += padded(totalSeconds % 60, std::min<qsizetype>(n, 2));
            break;
        case Token::Fraction:
            // Padding comes before the cut: five hundredths at two digits is "05", not "5". A
            // shorter run in the same code keeps the leading digits.
            out += u'.' + padded(ticks % qint64(unit), fractionDigits).left(n);
            break;
        case Token::AmPm: {
            const bool pm = totalSeconds >= 12 * 3600;
            out += token.text == QLatin1String("A/P") ? (pm ? QStringLiteral("P") : QStringLiteral("A"))
                                                      : (pm ? QStringLiteral("PM") : QStringLiteral("AM"));
            break;
        }
        case Token::Elapsed: {
            const qint64 whole = token.text.startsWith(u'h')   ? elapsedSeconds / 3600
                                 : token.text.startsWith(u'm') ? elapsedSeconds / 60
                                                               : elapsedSeconds;
            out += padded(whole, n);
            break;
        }
        }
    }
    return out;
}

// Writes the magnitude of the value through one section. The first loop splits the section into
// prefix, digit pattern and suffix: "(#,##0)" gives "(", "#,##0" and ")", so 1234 shows as
// (1,234).
QString renderNumberSection(double value, const QString& section)
{
    // Literal text before and after the digits, the digits from the placeholders.
    QString prefix, suffix, pattern;
    bool inPattern = false, patternDone = false, quoted = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (c == u'"') {
            quoted = !quoted;
            continue;
        }
        QString literal;
        if (quoted) {
            literal = c;
        } else if (c == u'\\' && i + 1 < section.size()) {
            literal = section[++i];
        } else if (c == u'_' && i + 1 < section.size()) {
            ++i;
            literal = QStringLiteral(" ");
        } else if (c == u'*' && i + 1 < section.size()) {
            ++i;
        } else if (c == u'[') {
            const qsizetype end = section.indexOf(u']', i);
            i = end < 0 ? section.size() : end;
        } else if (!patternDone &&
                   (c == u'0' || c == u'#' || c == u'?' ||
                    (inPattern && (c == u'.' || c == u',' || c == u'E' || c == u'e' || c == u'+' || c == u'-')))) {
            inPattern = true;
            pattern += c;
            continue;
        } else if (c == u'.' && !inPattern && i + 1 < section.size() &&
                   (section[i + 1] == u'0' || section[i + 1] == u'#')) {
            inPattern = true;
            pattern += c;
            continue;
        } else {
            literal = c;
        }
        // The first character that is no part of the pattern closes it for good, so a later "0" is
        // literal text in the suffix.
        if (inPattern)
            patternDone = true;
        (patternDone ? suffix : prefix) += literal;
    }
    if (pattern.isEmpty())
        return prefix + suffix;
    // Scaled before rounding: 0.256 under "0%" becomes 25.6 and then 26%.
    if ((prefix + suffix).contains(u'%'))
        value *= 100.0;
    const qsizetype exponent = pattern.indexOf(u'E', 0, Qt::CaseInsensitive);
    const QString mantissa = exponent < 0 ? pattern : pattern.left(exponent);
    const qsizetype dot = mantissa.indexOf(u'.');
    const QString integerPart = dot < 0 ? mantissa : mantissa.left(dot);
    const QString decimalPart = dot < 0 ? QString() : mantissa.mid(dot + 1);
    // As many decimals as a spreadsheet shows at most.
    const int decimals = std::min(30, int(decimalPart.count(u'0') + decimalPart.count(u'#') + decimalPart.count(u'?')));
    QString digits;
    if (exponent >= 0) {
        digits = QString::number(std::fabs(value), 'E', decimals);
        // "E+00": as many exponent digits as the code asks for.
        const qsizetype e = digits.indexOf(u'E');
        // The 2 covers the "E" and its sign: "0.00E+00" has 8 characters with the E at 4, which
        // leaves 2 exponent digits. The loop below cuts surplus leading zeros but no other digit.
        const int wanted = int(pattern.size() - exponent - 2);
        QString power = digits.mid(e + 2);
        while (power.size() > wanted && power.startsWith(u'0') && power.size() > 1)
            power.remove(0, 1);
        digits = digits.left(e + 2) + power.rightJustified(std::max(wanted, 1), u'0');
        if (!pattern.contains(QLatin1String("E+"), Qt::CaseInsensitive) && digits.contains(QLatin1String("E+")))
            digits.remove(digits.indexOf(QLatin1String("E+")) + 1, 1);
    } else {
        digits = QString::number(std::fabs(value), 'f', decimals);
        // Optional decimals (#) fall away when they are zero.
        const int required = int(decimalPart.count(u'0'));
        if (decimals > required) {
            // Zeros go only past the required places: 1.5 under "0.0#" is "1.50", then "1.5". 2
            // under "#.##" is "2.00", then "2." and at last "2".
            qsizetype keep = digits.size();
            while (keep > digits.size() - (decimals - required) && digits[keep - 1] == u'0')
                --keep;
            digits.truncate(keep);
            if (digits.endsWith(u'.'))
                digits.chop(1);
        }
        qsizetype point = digits.indexOf(u'.');
        if (point < 0)
            point = digits.size();
        const qsizetype minimum = integerPart.count(u'0');
        // Fills up to the zeros asked for, so 7 under "000" becomes 007. point has to move along,
        // as the grouping below counts from it.
        if (point < minimum) {
            digits.prepend(QString(minimum - point, u'0'));
            point = minimum;
        }
        if (minimum == 0 && digits.startsWith(QLatin1String("0")) && point == 1 && digits.size() > 1) {
            digits.remove(0, 1); // "#.##" shows 0.5 as .5
            --point;
        }
        // Works from the right, so that an insertion leaves the positions still to come unchanged:
        // 1234567 gets a comma at 4, then at 1. Stopping above 0 avoids a leading comma.
        if (integerPart.contains(u','))
            for (qsizetype i = point - 3; i > 0; i -= 3)
                digits.insert(i, u',');
    }
    return prefix + digits + suffix;
}

} // namespace

// An id without an entry gives an empty code, which kindOf() reads as General. Where a code has a
// second section, that one marks negatives, so 37 shows -5 as (5).
QString ZNSpreadsheetNumberFormat::builtinCode(int id)
{
    switch (id) {
    case 1:
        return QStringLiteral("0");
    case 2:
        return QStringLiteral("0.00");
    case 3:
        return QStringLiteral("#,##0");
    case 4:
        return QStringLiteral("#,##0.00");
    case 9:
        return QStringLiteral("0%");
    case 10:
        return QStringLiteral("0.00%");
    case 11:
        return QStringLiteral("0.00E+00");
    case 14:
        return QStringLiteral("mm-dd-yy");
    case 15:
        return QStringLiteral("d-mmm-yy");
    case 16:
        return QStringLiteral("d-mmm");
    case 17:
        return QStringLiteral("mmm-yy");
    case 18:
        return QStringLiteral("h:mm AM/PM");
    case 19:
        return QStringLiteral("h:mm:ss AM/PM");
    case 20:
        return QStringLiteral("h:mm");
    case 21:
        return QStringLiteral("h:mm:ss");
    case 22:
        return QStringLiteral("m/d/yy h:mm");
    case 37:
        return QStringLiteral("#,##0 ;(#,##0)");
    case 38:
        return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39:
        return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40:
        return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 45:
        return QStringLiteral("mm:ss");
    case 46:
        return QStringLiteral("[h]:mm:ss");
    case 47:
        return QStringLiteral("mmss.0");
    case 48:
        return QStringLiteral("##0.0E+0");
    default:
        return {};
    }
}

// Looks at the first section alone. A date part outranks the rest, so "m/d/yy h:mm" is a Date;
// "mm:ss" is a TimeOfDay because dateTokens() has already made its "mm" minutes.
ZNSpreadsheetNumberFormat::Kind ZNSpreadsheetNumberFormat::kindOf(const QString& code)
{
    if (code.isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 || code == u"@")
        return Kind::General;
    const std::vector<Token> tokens = dateTokens(sections(code).front());
    if (hasType(tokens, {Token::Year, Token::Month, Token::Day}))
        return Kind::Date;
    if (hasType(tokens, {Token::Elapsed}))
        return Kind::ElapsedTime;
    if (hasType(tokens, {Token::Hour, Token::Minute, Token::Second}))
        return Kind::TimeOfDay;
    return Kind::Number;
}

// Writes hh:mm:ss whatever the code's own layout, so 0.5 under "h:mm AM/PM" shows 12:00:00. For
// 1.5 days, elapsed gives 36:00:00 and a time of day 12:00:00.
QString ZNSpreadsheetNumberFormat::clockTime(double days, bool elapsed)
{
    qint64 seconds = std::llround(days * 86400.0);
    // The remainder is taken after rounding, so 0.999999 becomes 86400 seconds and then 00:00:00
    // rather than 24:00:00.
    if (!elapsed)
        seconds %= 86400;
    return QString::asprintf("%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
}

QString ZNSpreadsheetNumberFormat::general(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    if (value == std::trunc(value) && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Fifteen digits hide binary noise, so 0.1 + 0.2 shows as 0.3. Very large values get an
    // upper-case exponent, 1e20 as 1E+20.
    return QString::number(value, 'g', 15).toUpper();
}

QString ZNSpreadsheetNumberFormat::render(double value, const QString& code, bool date1904)
{
    // Has to come first: the range test below lets NaN through, and rounding NaN to an integer has
    // no defined result.
    if (!std::isfinite(value))
        return general(value);
    const Kind kind = kindOf(code);
    const bool timeLike = kind == Kind::Date || kind == Kind::TimeOfDay || kind == Kind::ElapsedTime;
    // A negative time or a date past the calendar shows as a spreadsheet's hashes; the number
    // itself says more.
    if (timeLike && (value < 0 || value > kLastDay))
        return general(value);
    switch (kind) {
    case Kind::General:
        return general(value);
    case Kind::TimeOfDay:
        return clockTime(value, false);
    case Kind::ElapsedTime:
        return clockTime(value, true);
    case Kind::Date:
        return renderDate(value, dateTokens(sections(code).front()), date1904);
    case Kind::Number:
        break;
    }
    const QStringList parts = sections(code);
    // A second section brings its own mark for negatives, such as brackets, so no minus is added.
    if (value < 0 && parts.size() > 1)
        return renderNumberSection(-value, parts[1]);
    if (value == 0 && parts.size() > 2)
        return renderNumberSection(0, parts[2]);
    const QString shown = renderNumberSection(value, parts.front());
    // Adds the sign that renderNumberSection() leaves out, in front of any prefix. A bare "0" goes
    // without it, so -0.3 under "0" shows 0.
    return value < 0 && shown != QLatin1String("0") ? u'-' + shown : shown;
}

} // namespace zn
