#pragma once

#include "ScriptFormats/Pdf/ZNPDFScriptImportSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zn::test {

// A US letter page written line by line in Courier 12: every letter 7.2 wide, its box from 3
// below the baseline to 9 above.
class SyntheticPage {
public:
    static constexpr double kLetterWidth = 7.2;
    static inline const QRectF kPage{0, 0, 612, 792};

    // Text at x on the current baseline; the baseline stays.
    SyntheticPage& put(double x, const QString& text, double height = 12)
    {
        for (qsizetype i = 0; i < text.size(); ++i)
            letters.push_back({text[i], QRectF(x + double(i) * kLetterWidth, y - 3, kLetterWidth, height)});
        return *this;
    }
    // Text at x on the current baseline, then the next baseline.
    SyntheticPage& line(double x, const QString& text)
    {
        put(x, text);
        return next();
    }
    SyntheticPage& next(double spacing = 12)
    {
        y -= spacing;
        return *this;
    }
    std::vector<ZNPDFScriptRawLinePtr> lines(bool dropNumbers = true) const
    {
        return znPDFRawLinesOfPage(letters, kPage, dropNumbers);
    }

    ZNPDFPageLetters letters;
    double y = 720;
};

// Writes a PDF with the test generator; kind and arguments as the script takes them.
inline QString makePDF(const QTemporaryDir& dir, const QString& name, const QStringList& arguments)
{
    const QString path = dir.filePath(name);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(ZN_SCREENPLAY_PDF_SCRIPT), path} + arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return path;
}

inline QString scriptJSON(const QJsonArray& pages)
{
    return QString::fromUtf8(QJsonDocument(pages).toJson(QJsonDocument::Compact));
}

inline QJsonArray block(std::initializer_list<QJsonValue> values)
{
    return QJsonArray(values);
}

// A page of blocks (QJsonArray{array} would copy the one array instead of nesting it).
inline QJsonArray page(std::initializer_list<QJsonArray> blocks)
{
    QJsonArray result;
    for (const QJsonArray& b : blocks)
        result.append(b);
    return result;
}

// Scenes as one text: "NAME{JOHN: text}{JOHN: a / MARY: b}|NEXT..."; a line without a scene is left out.
inline QString describeScenes(const std::vector<std::shared_ptr<ZNPDFScriptScene>>& scenes)
{
    QStringList parts;
    for (const auto& scene : scenes) {
        QString text = scene->name;
        for (const ZNPDFScriptLineGroup& group : scene->sortedLines()) {
            QStringList speeches;
            for (const auto& speech : group)
                speeches.push_back(speech->description());
            text += u'{' + speeches.join(QStringLiteral(" / ")) + u'}';
        }
        parts.push_back(text);
    }
    return parts.join(u'|');
}

} // namespace zn::test
