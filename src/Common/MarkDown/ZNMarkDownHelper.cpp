/*
 * Turns script text with inline mark-up into styled runs, and writes styled runs back as mark-up,
 * HTML or export blocks. Both readers, styledTextFrom and removeMarkdownFrom, go through
 * walkMarkup, so they agree on which characters are tokens and which are literal. The writers go
 * run by run through a ZNStyledText and rely on its runs being in order and covering the text. The
 * mark-up switch and the prompt flag are atomics; multiplier, size and faces share one mutex. That
 * mutex is not recursive, so a method must release it before calling another that locks it.
 */
#include "Common/MarkDown/ZNMarkDownHelper.h"

#include "Common/CommonLog.h"
#include "Common/ZNDefaultsKeys.h"
#include "Platform/NotificationCenter.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>

namespace zn {

namespace {

// Each run keeps its styles; a run with a font gets fontFor(font), one without gets the plain
// font of that size, and a valid colour replaces the text colour.
template <typename FontFor>
ZNStyledText restyled(const ZNStyledText& text, const QColor& colour, FontFor fontFor, double size)
{
    ZNStyledText result;
    for (const ZNStyleRun& run : text.runs()) {
        ZNTextAttributes a = run.attributes;
        a.font = a.font ? fontFor(*a.font) : ZNTextFont{QString(), size, false, false};
        if (colour.isValid())
            a.foregroundColour = colour;
        // append joins neighbours that have become equal, so the result may have fewer runs than
        // the source: two runs that differ only in size, 12 and 14, become one run at size 16.
        result.append(QStringView(text.string()).mid(run.start, run.length), a);
    }
    return result;
}

// escapeCharacter() in the header hands the same character to callers; the two must stay equal.
constexpr char16_t kEscape = u'\\';

// A token says only that a marker was met. Whether it switches a style on or off is up to the
// receiver, which keeps the state.
enum class Token { BoldItalic, Bold, Underline, Italic };

// Walks the mark-up: literal characters go to onCharacter (escaped ones without their escape),
// tokens to onToken. A lone escape at the end is dropped.
template <typename OnCharacter, typename OnToken>
void walkMarkup(QStringView text, OnCharacter onCharacter, OnToken onToken)
{
    const qsizetype n = text.size();
    bool escaped = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        // The order of the tests matters. An escaped character is taken first, so "\*" is a
        // literal star and "\\" a literal backslash. Then the longest token wins: were "*" tested
        // before "**", bold could not be recognised. Near the end mid() returns a shorter view,
        // which simply fails to match. For example, "a\*b**c" gives the characters a, *, b, then
        // Bold, then c.
        if (escaped) {
            onCharacter(c);
            escaped = false;
            ++i;
        } else if (c == kEscape) {
            escaped = true;
            ++i;
        } else if (text.mid(i, 3) == u"***") {
            onToken(Token::BoldItalic);
            i += 3;
        } else if (text.mid(i, 2) == u"**") {
            onToken(Token::Bold);
            i += 2;
        } else if (c == u'_') {
            onToken(Token::Underline);
            ++i;
        } else if (c == u'*') {
            onToken(Token::Italic);
            ++i;
        } else {
            onCharacter(c);
            ++i;
        }
    }
}

// Puts the escape before each star and underscore, so that walkMarkup reads them back as
// characters: "a*b_c" becomes "a\*b\_c". The few extra places reserved are a guess at the number
// of escapes, not a limit.
QString escapedRunText(QStringView text)
{
    QString result;
    result.reserve(text.size() + 4);
    for (const QChar c : text) {
        if (c == u'*' || c == u'_')
            result.append(kEscape);
        result.append(c);
    }
    return result;
}

} // namespace

ZNMarkDownHelper::ZNMarkDownHelper(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults)
{
    // The members are set without the lock because no other thread can know the object yet. The
    // switch is read here and not again: syncOptions compares against it but leaves it as it is.
    m_markdownEnabled = m_defaults.boolForKey(kZNUseMarkdownKey);
    m_fontSizeMultiplier = readFontSizeMultiplier();
    m_fontSize = regularControlFontSize() * m_fontSizeMultiplier;
    prepareFontsWithSize(m_fontSize);
    // With this as the context object the slot runs in the helper's thread, and the connection
    // ends with the helper. Other keys are ignored.
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == kZNUseMarkdownKey || key == kZNScriptFontSizeMultKey)
            syncOptions();
    });
}

ZNMarkDownHelper::~ZNMarkDownHelper() = default;

ZNMarkDownHelper& ZNMarkDownHelper::sharedHelper()
{
    // The static initialiser runs once even when several threads arrive together. The helper is
    // not deleted, so the reference stays valid until the process ends. moveToThread has to be
    // called from the object's present thread, which holds here because the thread that created it
    // makes the call.
    static ZNMarkDownHelper* helper = [] {
        auto* h = new ZNMarkDownHelper(UserDefaults::standard());
        // It follows the user defaults through queued signals, so it must live on the main thread
        // even when a background task asks for it first.
        if (QCoreApplication::instance() && h->thread() != QCoreApplication::instance()->thread())
            h->moveToThread(QCoreApplication::instance()->thread());
        return h;
    }();
    return *helper;
}

double ZNMarkDownHelper::regularControlFontSize()
{
    // The font database needs a QGuiApplication; the cast gives null for a console application and
    // for no application at all. pointSizeF() is -1 for a font sized in pixels, and then the fixed
    // size applies too.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        const double size = QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSizeF();
        if (size > 0.0)
            return size;
    }
    return 13.0;
}

double ZNMarkDownHelper::readFontSizeMultiplier() const
{
    // Without a registered factory value the multiplier would read as 0, a font of no size.
    const QVariant value = m_defaults.objectForKey(kZNScriptFontSizeMultKey);
    // The value is narrowed to float precision, so 1.1 becomes about 1.10000002. Text that is not
    // a number converts to 0, and like a negative value it falls back to 1.
    const double multiplier = value.isValid() ? double(float(value.toDouble())) : 1.0;
    return multiplier > 0.0 ? multiplier : 1.0;
}

double ZNMarkDownHelper::fontSizeMultiplier() const
{
    std::lock_guard lock(m_mutex);
    return m_fontSizeMultiplier;
}

double ZNMarkDownHelper::fontSize() const
{
    std::lock_guard lock(m_mutex);
    return m_fontSize;
}

// Returns a copy of all four faces taken under one lock. Code that needs several faces should call
// this once, as styledTextFrom does, so that a font change in between cannot mix old and new ones.
ZNMarkDownHelper::Faces ZNMarkDownHelper::faces() const
{
    std::lock_guard lock(m_mutex);
    return m_faces;
}

ZNTextFont ZNMarkDownHelper::normalFont() const
{
    return faces().normal;
}

ZNTextFont ZNMarkDownHelper::boldFont() const
{
    return faces().bold;
}

ZNTextFont ZNMarkDownHelper::italicFont() const
{
    return faces().italic;
}

ZNTextFont ZNMarkDownHelper::boldItalicFont() const
{
    return faces().boldItalic;
}

// Takes the lock itself, so callers must not hold it. The empty family stands for the system font,
// which means a call also replaces a family chosen through prepareFontsWithName. The entries
// follow the member order of Faces: normal, bold, italic, bold italic.
void ZNMarkDownHelper::prepareFontsWithSize(double size)
{
    std::lock_guard lock(m_mutex);
    m_faces = {{QString(), size, false, false},
               {QString(), size, true, false},
               {QString(), size, false, true},
               {QString(), size, true, true}};
}

void ZNMarkDownHelper::prepareFontsWithName(const QString& name, double size)
{
    // The application test comes first because asking for the families without a GUI application
    // is not allowed. Case is ignored in the comparison, and the name is stored as the caller
    // wrote it.
    const bool available = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
                           QFontDatabase::families().contains(name, Qt::CaseInsensitive);
    if (!available) {
        qCWarning(lcCommon).noquote()
            << QStringLiteral("Cannot create font = %1. Using system font instead.").arg(name);
        prepareFontsWithSize(size);
        return;
    }
    // Locked only after the fallback above has returned, since prepareFontsWithSize locks the same
    // mutex.
    std::lock_guard lock(m_mutex);
    m_faces = {
        {name, size, false, false}, {name, size, true, false}, {name, size, false, true}, {name, size, true, true}};
}

void ZNMarkDownHelper::syncOptions()
{
    // exchange runs only when the stored option differs from the one in use, so an unchanged
    // option does not use up the single prompt. setPromptShown(false) allows another one.
    if (m_defaults.boolForKey(kZNUseMarkdownKey) != m_markdownEnabled.load() && !m_promptShown.exchange(true))
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kZNMarkdownOptionDidChangeNotification), this);
    const double multiplier = readFontSizeMultiplier();
    double size = 0.0;
    {
        // The block ends the lock before prepareFontsWithSize takes it again; holding it across
        // that call would deadlock. Exact comparison of the doubles is fine because both come from
        // readFontSizeMultiplier. With a multiplier of 1.5 and a control size of 13 the new size
        // is 19.5.
        std::lock_guard lock(m_mutex);
        if (multiplier == m_fontSizeMultiplier)
            return;
        m_fontSizeMultiplier = multiplier;
        m_fontSize = regularControlFontSize() * multiplier;
        size = m_fontSize;
    }
    prepareFontsWithSize(size);
}

ZNStyledText ZNMarkDownHelper::styledTextFrom(QStringView text) const
{
    // Plain text (every word of a project when mark-up is off) needs only the normal face.
    if (text.trimmed().isEmpty())
        return ZNStyledText(kZNEmptyLinePlaceholder, ZNTextAttributes{normalFont()});
    // The placeholder is itself a star, so it must be caught before the walk, which would take it
    // for an italic token and leave no text.
    if (!markdownEnabled() || text == kZNEmptyLinePlaceholder)
        return ZNStyledText(text.toString(), ZNTextAttributes{normalFont()});
    // Literal characters gather in pending and are flushed with the attributes in force when a
    // token arrives. Each style has its own flag, but the face follows the last toggle alone. In
    // "**a*b**c*", a is bold, b italic, and c normal, because the second "**" sets the normal face
    // although italic is still on.
    const Faces f = faces();
    const ZNTextAttributes normal{f.normal};

    ZNStyledText result;
    QString pending;
    ZNTextAttributes current = normal;
    bool boldItalic = false;
    bool bold = false;
    bool underline = false;
    bool italic = false;
    qsizetype underlineStart = 0;
    // Underlines are kept as ranges of the result, not of the mark-up, and applied after the walk.
    // They can therefore cross changes of face: "_a**b**_" gives the range 0 to 2 over a normal
    // and a bold run.
    QList<std::pair<qsizetype, qsizetype>> underlines; // start, end

    const auto flush = [&] {
        result.append(pending, current);
        pending.clear();
    };
    const auto toggleFace = [&](bool& on, const ZNTextFont& face) {
        // The text so far belongs to the old face, so it has to be flushed before current changes.
        flush();
        current.font = on ? f.normal : face;
        on = !on;
    };
    walkMarkup(
        text, [&](QChar c) { pending.append(c); },
        [&](Token token) {
            switch (token) {
            case Token::BoldItalic:
                toggleFace(boldItalic, f.boldItalic);
                break;
            case Token::Bold:
                toggleFace(bold, f.bold);
                break;
            case Token::Italic:
                toggleFace(italic, f.italic);
                break;
            case Token::Underline:
                // Flushing first makes result.length() count the pending characters; without it
                // the range would begin or end too early.
                flush();
                if (underline)
                    underlines.append({underlineStart, result.length()});
                else
                    underlineStart = result.length();
                underline = !underline;
                break;
            }
        });
    flush();
    // An underline left open runs to the end of the text.
    if (underline)
        underlines.append({underlineStart, result.length()});
    for (const auto& [start, end] : underlines) {
        if (end > start && end <= result.length())
            result.changeAttributes(start, end - start, [](ZNTextAttributes& a) { a.underline = true; });
    }
    return result;
}

// Looks at the characters alone: the answer does not depend on the mark-up option, and the
// placeholder counts as mark-up too.
bool ZNMarkDownHelper::hasMarkup(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c == kEscape || c == u'*' || c == u'_'; });
}

// Gives the same characters as styledTextFrom without building runs, except that blank input stays
// blank here instead of becoming the placeholder. Text made of tokens only, such as "__", comes
// back empty.
QString ZNMarkDownHelper::removeMarkdownFrom(QStringView text) const
{
    if (!markdownEnabled() || text == kZNEmptyLinePlaceholder)
        return text.toString();
    QString result;
    result.reserve(text.size());
    walkMarkup(
        text, [&](QChar c) { result.append(c); }, [](Token) {});
    return result;
}

QString ZNMarkDownHelper::markdownStringFrom(const ZNStyledText& text) const
{
    if (markdownEnabled() && shouldMakeMarkdownFrom(text))
        return markdownStringFromAttributedString(text);
    return text.string();
}

// Font names, sizes and text colours do not count, as the mark-up has no tokens for them. An
// underline colour alone does count, through isUnderlined().
bool ZNMarkDownHelper::shouldMakeMarkdownFrom(const ZNStyledText& text) const
{
    if (!markdownEnabled())
        return false;
    for (const ZNStyleRun& run : text.runs()) {
        const ZNTextAttributes& a = run.attributes;
        if (a.isBold() || a.isItalic() || a.isUnderlined())
            return true;
    }
    return false;
}

// Every run opens and closes its own tokens, with the underline outermost: a plain "a" followed by
// a bold, underlined "b" gives "a_**b**_". Empty text becomes the placeholder even when mark-up is
// off, because that test comes first.
QString ZNMarkDownHelper::markdownStringFromAttributedString(const ZNStyledText& text) const
{
    if (text.string() == kZNEmptyLinePlaceholder || text.isEmpty())
        return kZNEmptyLinePlaceholder;
    if (!markdownEnabled())
        return text.string();
    QString result;
    for (const ZNStyleRun& run : text.runs()) {
        const ZNTextAttributes& a = run.attributes;
        const QString body = escapedRunText(QStringView(text.string()).mid(run.start, run.length));
        const bool underlined = a.isUnderlined();
        if (underlined)
            result.append(u'_');
        const QStringView token = a.isBold() && a.isItalic() ? QStringView(u"***")
                                  : a.isBold()               ? QStringView(u"**")
                                  : a.isItalic()             ? QStringView(u"*")
                                                             : QStringView();
        result.append(token).append(body).append(token);
        if (underlined)
            result.append(u'_');
    }
    return result;
}

// Tags nest in a fixed order, so a run with all three styles reads <u><i><b>x</b></i></u>. Unlike
// the mark-up writer, this one returns an empty string for empty text.
QString ZNMarkDownHelper::htmlStringFromAttributedString(const ZNStyledText& text) const
{
    if (text.string() == kZNEmptyLinePlaceholder)
        return kZNEmptyLinePlaceholder;
    if (!markdownEnabled())
        return text.string();
    QString result;
    for (const ZNStyleRun& run : text.runs()) {
        const ZNTextAttributes& a = run.attributes;
        const QStringView body = QStringView(text.string()).mid(run.start, run.length);
        const bool underlined = a.isUnderlined();
        if (underlined)
            result.append(u"<u>");
        if (a.isBold() && a.isItalic())
            result.append(u"<i><b>").append(body).append(u"</b></i>");
        else if (a.isBold())
            result.append(u"<b>").append(body).append(u"</b>");
        else if (a.isItalic())
            result.append(u"<i>").append(body).append(u"</i>");
        else
            result.append(body);
        if (underlined)
            result.append(u"</u>");
    }
    return result;
}

QString ZNMarkDownHelper::htmlStringToMarkdown(QStringView html) const
{
    static const std::pair<QString, QString> kTags[] = {
        {QStringLiteral("<b>"), QStringLiteral("**")}, {QStringLiteral("</b>"), QStringLiteral("**")},
        {QStringLiteral("<i>"), QStringLiteral("*")},  {QStringLiteral("</i>"), QStringLiteral("*")},
        {QStringLiteral("<u>"), QStringLiteral("_")},  {QStringLiteral("</u>"), QStringLiteral("_")},
    };
    const bool on = markdownEnabled();
    // Escaping must come before the tags are replaced, or the new tokens would be escaped as well.
    // "a*b <b>c</b>" becomes "a\*b **c**", and "<i><b>x</b></i>" becomes "***x***". Tags match
    // exactly and in lower case; other tags stay in the text. With mark-up off the six tags are
    // just removed.
    QString result = on ? escapedRunText(html) : html.toString();
    for (const auto& [tag, token] : kTags)
        result.replace(tag, on ? token : QString());
    return result;
}

QList<ZNStyleBlock> ZNMarkDownHelper::styleBlocksFrom(const ZNStyledText& text) const
{
    QList<ZNStyleBlock> blocks;
    if (!markdownEnabled()) {
        // With mark-up off there is one block even for empty text, while the loop below gives none
        // for it.
        blocks.append({text.string(), 0, quint64(text.length()), false, false, false});
        return blocks;
    }
    for (const ZNStyleRun& run : text.runs()) {
        const ZNTextAttributes& a = run.attributes;
        blocks.append({text.string().mid(run.start, run.length), quint64(run.start), quint64(run.length), a.isBold(),
                       a.isItalic(), a.isUnderlined()});
    }
    return blocks;
}

ZNStyledText ZNMarkDownHelper::styledTextWithFontSize(const ZNStyledText& text, double size, const QColor& colour) const
{
    return restyled(
        text, colour,
        [size](const ZNTextFont& font) {
            // Only the size changes; family, bold and italic stay with the run.
            ZNTextFont sized = font;
            sized.pointSize = size;
            return sized;
        },
        size);
}

ZNStyledText ZNMarkDownHelper::styledTextWithFontName(const ZNStyledText& text, const QString& fontName, double size,
                                                      const QColor& colour) const
{
    if (fontName.isEmpty())
        return styledTextWithFontSize(text, size, colour);
    return restyled(
        text, colour,
        [&fontName, size](const ZNTextFont& font) {
            return ZNTextFont{fontName, size, font.bold, font.italic};
        },
        size);
}

} // namespace zn
