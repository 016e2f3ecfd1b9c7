#pragma once

#include "Common/MarkDown/ZNStyledText.h"

#include <QObject>
#include <QString>
#include <QStringView>

#include <atomic>
#include <mutex>

namespace zn {

class UserDefaults;

inline constexpr const char* kZNMarkdownOptionDidChangeNotification = "kZNMarkdownOptionDidChangeNotification";

// One styled run of a text, for spreadsheet exports.
struct ZNStyleBlock {
    QString string;
    quint64 location = 0;
    quint64 length = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    friend bool operator==(const ZNStyleBlock&, const ZNStyleBlock&) = default;
};

// The script text mark-up: "\" escapes the next character, "***" toggles bold italic, "**"
// bold, "_" underline, "*" italic. The three faces do not combine: a toggle that switches a
// style on sets its face, one that switches it off sets the normal face. With the mark-up off
// every conversion passes the text through as plain text.
//
// Conversions keep no state and may run on any thread; options and fonts change on the main
// thread when the user defaults change.
class ZNMarkDownHelper : public QObject {
    Q_OBJECT
public:
    // Reads "zn_use_markdown" and "zn_script_font_size_mult" from defaults and follows changes.
    explicit ZNMarkDownHelper(UserDefaults& defaults, QObject* parent = nullptr);
    ~ZNMarkDownHelper() override;

    // The process's helper on the standard user defaults, made on first use from any thread.
    static ZNMarkDownHelper& sharedHelper();

    QString escapeCharacter() const { return QStringLiteral("\\"); }
    // Fixed when the helper is made: a change of the user default takes effect at the next
    // launch, and only posts kZNMarkdownOptionDidChangeNotification (once).
    bool markdownEnabled() const { return m_markdownEnabled.load(); }
    void setMarkdownEnabled(bool on) { m_markdownEnabled.store(on); }
    bool promptShown() const { return m_promptShown.load(); }
    void setPromptShown(bool shown) { m_promptShown.store(shown); }
    double fontSizeMultiplier() const;
    double fontSize() const;
    ZNTextFont normalFont() const;
    ZNTextFont boldFont() const;
    ZNTextFont italicFont() const;
    ZNTextFont boldItalicFont() const;

    void prepareFontsWithSize(double size);
    void prepareFontsWithName(const QString& name, double size);
    void syncOptions();

    ZNStyledText styledTextFrom(QStringView text) const;
    QString removeMarkdownFrom(QStringView text) const;
    // Whether the text holds a mark-up token or escape: without one it reads as itself.
    static bool hasMarkup(QStringView text);
    QString markdownStringFrom(const QString& text) const { return text; }
    QString markdownStringFrom(const ZNStyledText& text) const;
    bool shouldMakeMarkdownFrom(const ZNStyledText& text) const;
    QString markdownStringFromAttributedString(const ZNStyledText& text) const;
    // Run texts are written as they are, HTML special characters included.
    QString htmlStringFromAttributedString(const ZNStyledText& text) const;
    QString htmlStringToMarkdown(QStringView html) const;
    QList<ZNStyleBlock> styleBlocksFrom(const ZNStyledText& text) const;
    // Every run in the font of its own name (the system font when it has none) at size, in
    // colour when one is given.
    ZNStyledText styledTextWithFontSize(const ZNStyledText& text, double size, const QColor& colour) const;
    // Every run that has a font in the named font with the run's own bold and italic, the others
    // in the system font; without a name, styledTextWithFontSize.
    ZNStyledText styledTextWithFontName(const ZNStyledText& text, const QString& fontName, double size,
                                        const QColor& colour) const;

    // The platform's regular control font size, 13 without a GUI application.
    static double regularControlFontSize();

private:
    struct Faces {
        ZNTextFont normal;
        ZNTextFont bold;
        ZNTextFont italic;
        ZNTextFont boldItalic;
    };
    Faces faces() const;
    double readFontSizeMultiplier() const;

    UserDefaults& m_defaults;
    std::atomic<bool> m_markdownEnabled{false};
    std::atomic<bool> m_promptShown{false};
    mutable std::mutex m_mutex; // guards m_fontSizeMultiplier, m_fontSize and m_faces
    double m_fontSizeMultiplier = 1.0;
    double m_fontSize = 13.0;
    Faces m_faces;
};

} // namespace zn
