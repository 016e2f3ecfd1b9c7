#pragma once

#include "GenericImport/Detector/ZNScriptDataDetector.h"

#include <QStringList>

#include <map>
#include <vector>

namespace zn {

// Notes taken out of a text, keyed by the position in the processed text where each stood.
using ZNNotesDict = std::map<qsizetype, QString>;

// Passages inside one pair of enclosure characters, such as '(off)' in 'Hello (off) world'.
class ZNNoteStringDetector final : public ZNScriptDataDetector {
public:
    ZNNoteStringDetector() = default;
    ZNNoteStringDetector(QString open, QString close, bool topLevelOnly = true)
        : m_open(std::move(open)), m_close(std::move(close)), m_topLevelOnly(topLevelOnly)
    {
    }

    void prepare() override { setupDetectorWithOpen(QStringLiteral("("), QStringLiteral(")")); }
    void setupDetectorWithOpen(const QString& open, const QString& close)
    {
        m_open = open;
        m_close = close;
    }
    const QString& open() const { return m_open; }
    const QString& close() const { return m_close; }
    bool topLevelOnly() const { return m_topLevelOnly; }
    void setTopLevelOnly(bool value) { m_topLevelOnly = value; }

    // In the order the closing characters appear; an unmatched character is ignored.
    std::vector<ZNDetectResult> matchesFromString(const QString& text) const override;
    bool matchesExistInString(const QString& text) const override;
    // The trimmed text without its notes; notes is left alone when nothing was found.
    QString processedStringFrom(const QString& text, ZNNotesDict* notes) const;

    QString description() const { return m_open + m_close; }
    friend bool operator==(const ZNNoteStringDetector& a, const ZNNoteStringDetector& b)
    {
        return a.m_open == b.m_open && a.m_close == b.m_close;
    }

    // The notes in text order, joined with one space.
    static QString noteFromNotesDict(const ZNNotesDict* notes);
    // The titles of the pairs a user picks from a menu: "[ ]", "( )", "< >", "{ }".
    static QStringList enclosureOptions();

private:
    QString m_open = QStringLiteral("(");
    QString m_close = QStringLiteral(")");
    bool m_topLevelOnly = true;
};

// Several pairs at once; where passages overlap, the earlier pair wins.
class ZNNoteStringDetectorGroup final : public ZNScriptDataDetector {
public:
    ZNNoteStringDetectorGroup() = default;
    explicit ZNNoteStringDetectorGroup(std::vector<ZNNoteStringDetector> detectors) : m_detectors(std::move(detectors))
    {
    }

    void prepare() override { m_detectors = {ZNNoteStringDetector()}; }
    const std::vector<ZNNoteStringDetector>& noteStringDetectors() const { return m_detectors; }
    void setNoteStringDetectors(std::vector<ZNNoteStringDetector> detectors) { m_detectors = std::move(detectors); }

    // Sorted by location; each record keeps the index its own detector gave it.
    std::vector<ZNDetectResult> matchesFromString(const QString& text) const override;
    bool matchesExistInString(const QString& text) const override;
    QString processedStringFrom(const QString& text, ZNNotesDict* notes) const;

    // "(), []"; "..." when empty. Groups are equal when their descriptions are.
    QString description() const;
    friend bool operator==(const ZNNoteStringDetectorGroup& a, const ZNNoteStringDetectorGroup& b)
    {
        return a.description() == b.description();
    }

private:
    std::vector<ZNNoteStringDetector> m_detectors;
};

} // namespace zn
