#pragma once

#include <QChar>
#include <QStringList>
#include <QStringView>

namespace zn {

// The text script's record structure: fields end at a tab, records at any line break.
inline bool isScriptTextLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

inline bool isScriptTextRecordBreak(QChar c)
{
    return c == u'\t' || isScriptTextLineBreak(c);
}

// Every line break ends a line, so CR LF leaves an empty line between (which readers skip).
inline QStringList scriptTextLines(QStringView text)
{
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isScriptTextLineBreak(text[i])) {
            lines.append(text.sliced(begin, i - begin).toString());
            begin = i + 1;
        }
    }
    if (begin < text.size())
        lines.append(text.sliced(begin).toString());
    return lines;
}

} // namespace zn
