/*
 * Builds a whole HTML page in m_str and writes it as the report file. taskMain fetches the rows
 * first, then adds head, header table, data table and footer table in page order, since each step
 * only appends. The settings decide whether header and footer appear and whether the logo goes
 * into the page or into a PNG of its own beside it. That PNG is written while the header is built,
 * before the page itself is saved.
 */
#include "Reports/BackgroundTask/ZNHTMLAdvancedReportGenerateTask.h"

#include "Common/ViewUtilities/NNImageUtils.h"
#include "Reports/BackgroundTask/ZNHTMLReportHelper.h"
#include "Reports/BackgroundTask/ZNReportFileWriting.h"
#include "Reports/ReportsLog.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace zn {

using namespace ZNHTMLReportHelper;

QString ZNHTMLAdvancedReportGenerateTask::innerHeadStringForProject() const
{
    return metaAndStyleHead() + QStringLiteral("<title>Report for ") + encodedInnerTextString(projectNameForPrint()) +
           QStringLiteral("</title>\n");
}

// The progress steps are fixed shares: the header ends at 0.3, the rows fill 0.3 to 0.8, and the
// footer ends at 0.9. Clearing m_str first keeps a second run from adding to the text of the
// first. The result is that of writeReport; a logo that could not be written does not stop the
// report.
bool ZNHTMLAdvancedReportGenerateTask::taskMain()
{
    m_str.clear();
    m_dataRows = fetchRows();
    updateProgress(0.1);
    updateMessage(QStringLiteral("Writing report..."));
    m_str += documentTypeLine() + QStringLiteral("<html>\n<head>\n") + innerHeadStringForProject() +
             QStringLiteral("</head>\n");
    updateProgress(0.2);
    m_str += QStringLiteral("<body>\n");
    appendReportHeader();
    updateProgress(0.3);
    appendReportBody();
    updateProgress(0.8);
    appendReportFooter();
    updateProgress(0.9);
    m_str += QStringLiteral("</body>\n</html>");
    return writeReport(m_str);
}

void ZNHTMLAdvancedReportGenerateTask::appendReportHeader()
{
    const ZNAdvancedReportBuildSetting& s = settings();
    // One of the three settings is enough for the table; with none of them the page starts at the
    // data.
    if (!s.includeHeader && !s.includeStatsInHeader && !s.headerContainsImage)
        return;
    m_str += openTag(u"table", {{QStringLiteral("class"), QStringLiteral("hdr")},
                                {QStringLiteral("width"), QStringLiteral("100%")}}) +
             u'\n' + openTag(u"tr", {{QStringLiteral("valign"), QStringLiteral("middle")}}) + u'\n';
    if (s.includeHeader || s.includeStatsInHeader) {
        m_str += openTag(u"td", {{QStringLiteral("align"), QStringLiteral("left")}});
        if (s.includeHeader) {
            // The line breaks become tags only after encoding, which would otherwise escape them.
            // Title and subtitle each end in a break; when statistics follow, one more leaves an
            // empty line between.
            QString titles = encodedInnerTextString(emptyStringIfNil(s.headerTitle)) + u'\n' +
                             encodedInnerTextString(emptyStringIfNil(s.headerSubTitle)) + u'\n';
            if (s.includeStatsInHeader)
                titles += u'\n';
            m_str += titles.replace(u'\n', QStringLiteral("<br>"));
        }
        if (s.includeStatsInHeader)
            m_str += encodedInnerTextString(stringByFillingPlaceHoldersForProjectExtraInformation())
                         .replace(u'\n', QStringLiteral("\n<br>"));
        m_str += closeTag(u"td");
    }
    if (s.headerContainsImage && !s.headerImage.isNull()) {
        m_str += openTag(u"td", {{QStringLiteral("align"), QStringLiteral("right")}});
        appendReportLogoImageTag();
        m_str += closeTag(u"td");
    }
    m_str += closeTag(u"tr") + u'\n' + closeTag(u"table") + u'\n';
}

QByteArray ZNHTMLAdvancedReportGenerateTask::logoPNG(const QImage& image)
{
    // ARGB32 has an alpha channel, so this conversion does not flatten a transparent logo. The
    // buffer writes straight into png, which is declared before it and so outlives it.
    const QImage fitted = getResizedImageIfRequired(image, 256, 256).convertToFormat(QImage::Format_ARGB32);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    fitted.save(&buffer, "PNG");
    return png;
}

// Resolves the name against the folder of the report file. A failure becomes the task's last error
// and is logged, and the caller then leaves out the image.
bool ZNHTMLAdvancedReportGenerateTask::writeImageWithFilename(const QString& fileName, const QByteArray& png)
{
    ZNError error;
    if (znWriteReportFile(QFileInfo(fileURL()).dir().filePath(fileName), png, &error))
        return true;
    setLastError(error);
    qCWarning(lcReports, "Failed to save image!");
    return false;
}

void ZNHTMLAdvancedReportGenerateTask::appendReportLogoImageTag()
{
    const QByteArray png = logoPNG(settings().headerImage);
    QString source;
    if (settings().embedImage) {
        source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
    } else {
        updateMessage(QStringLiteral("Writing report image..."));
        // Angle brackets are dropped and spaces become underscores: "My Show" gives My_Show.png,
        // or My_Show_2.png if that is taken.
        QString base = projectNameForPrint();
        base.remove(u'<').remove(u'>').replace(u' ', u'_');
        // Never over a file that is already there: the next free name.
        const QDir folder = QFileInfo(fileURL()).dir();
        QString name = base + QStringLiteral(".png");
        for (int n = 2; folder.exists(name); ++n)
            name = base + u'_' + QString::number(n) + QStringLiteral(".png");
        // Returning here leaves m_imageFilename unset by this call, so it does not name a file
        // that failed to be written.
        if (!writeImageWithFilename(name, png))
            return;
        m_imageFilename = name;
        // A name with quotes or ampersands would end the attribute early.
        source = QString::fromLatin1(QUrl::toPercentEncoding(name));
    }
    m_str += openTag(u"img", {{QStringLiteral("src"), source}});
}

void ZNHTMLAdvancedReportGenerateTask::appendReportBody()
{
    const QString border = QStringLiteral("border:1px solid black;");
    m_str +=
        openTag(u"table", {{QStringLiteral("style"),
                            QStringLiteral("border:1px solid black; border-collapse:collapse; border-spacing:0px;")},
                           {QStringLiteral("width"), QStringLiteral("100%")}}) +
        u'\n' + openTag(u"tr", {{QStringLiteral("valign"), QStringLiteral("middle")}}) + u'\n';
    // Without a data extractor the title row stays empty, and the rows below are still written.
    if (dataExtractor())
        for (const ZNScriptDataColumn& column : dataExtractor()->columns())
            appendHTMLStringWithTag(u"th",
                                    {{QStringLiteral("class"), QStringLiteral("bold")},
                                     {QStringLiteral("align"), QStringLiteral("center")},
                                     {QStringLiteral("style"), border}},
                                    encodedInnerTextString(column.name), m_str);
    m_str += closeTag(u"tr") + u'\n';
    for (std::size_t i = 0; i < m_dataRows.size(); ++i) {
        appendRow(m_dataRows[i]);
        // With 4 rows, the second one gives 0.3 + 0.5 * 2 / 4 = 0.55. The row count cannot be zero
        // here, as the loop would not run.
        updateProgress(0.3 + 0.5 * double(i + 1) / double(m_dataRows.size()));
    }
    m_str += closeTag(u"table") + u'\n';
}

void ZNHTMLAdvancedReportGenerateTask::appendRow(const QStringList& row)
{
    m_str += openTag(u"tr", {{QStringLiteral("valign"), QStringLiteral("middle")}}) + u'\n';
    // Writes as many cells as the row holds; nothing pads or trims it to the number of column
    // titles.
    for (const QString& text : row) {
        appendHTMLStringWithTag(u"td", {{QStringLiteral("style"), QStringLiteral("border:1px solid black;")}},
                                encodedInnerTextString(text), m_str);
        m_str += u'\n';
    }
    m_str += closeTag(u"tr") + u'\n';
}

void ZNHTMLAdvancedReportGenerateTask::appendReportFooter()
{
    const ZNAdvancedReportBuildSetting& s = settings();
    if (!s.includeFooter)
        return;
    m_str += openTag(u"table", {{QStringLiteral("class"), QStringLiteral("hdr")},
                                {QStringLiteral("width"), QStringLiteral("100%")}}) +
             u'\n' + openTag(u"tr", {{QStringLiteral("valign"), QStringLiteral("middle")}}) + u'\n';
    const std::pair<const char*, std::optional<QString>> cells[] = {
        {"left", s.footerLeft}, {"center", s.footerCentre}, {"right", s.footerRight}};
    // The three cells are written even when their text is absent, so that the centre and right
    // texts keep their places.
    for (const auto& [align, text] : cells) {
        appendHTMLStringWithTag(u"td", {{QStringLiteral("align"), QString::fromLatin1(align)}},
                                encodedInnerTextString(emptyStringIfNil(text)), m_str);
        m_str += u'\n';
    }
    m_str += closeTag(u"tr") + u'\n' + closeTag(u"table") + u'\n';
}

} // namespace zn
