/*
 * Builds a small XML tree from start, attribute, text and end calls and prints it in the layout of
 * libxml2's formatted dump. Nodes lie in one vector and refer to each other by index, a negative
 * index meaning none, while m_open is the stack of elements not yet ended. Values are escaped as
 * they are added; input that cannot be reproduced clears m_faithful, and no later call sets it
 * again. In that case finish returns no text at all.
 */
#include "LanguageServices/TextToSpeech/FormattedSSMLWriter.h"

#include <algorithm>
#include <cstring>

namespace zn {
namespace {

constexpr int kDeepestIndent = 30; // levels; libxml2 indents deeper ones no further

bool isXMLCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The lead byte carries the top bits and each further byte six more. U+00E9 takes the two-byte
// branch: 0xE9 >> 6 is 3, giving 0xC3, and 0xE9 & 0x3F is 0x29, giving 0xA9.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void appendHexReference(std::string& out, char32_t c)
{
    static const char digits[] = "0123456789ABCDEF";
    // Digits come out lowest first and are written back in reverse: 0xE9 gives 9, then E, and is
    // printed as E9. Eight places hold any 32-bit value, and the do-while yields one digit even
    // for 0.
    char reversed[8];
    int n = 0;
    do {
        reversed[n++] = digits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out += "&#x";
    while (n > 0)
        out += reversed[--n];
    out += ';';
}

// Calls `each` with every code point; false at a lone surrogate or a character XML cannot hold.
template <typename Each> bool forEachCharacter(const QString& value, Each each)
{
    const char16_t* p = reinterpret_cast<const char16_t*>(value.utf16());
    const char16_t* const end = p + value.size();
    while (p < end) {
        char32_t c = *p++;
        if (c >= 0xD800 && c <= 0xDFFF) {
            if (c > 0xDBFF || p == end || *p < 0xDC00 || *p > 0xDFFF)
                return false;
            // Each half of the pair supplies ten bits: 0xD83D and 0xDE00 give 0x10000 + 0xF400 +
            // 0x200, which is 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (*p++ - 0xDC00);
        }
        if (!isXMLCharacter(c))
            return false;
        each(c);
    }
    return true;
}

// The reference libxml2 dumps for a character of a text node, or none for the character itself.
const char* textReference(char32_t c)
{
    switch (c) {
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '&':
        return "&amp;";
    case '\r':
        return "&#13;";
    default:
        return nullptr;
    }
}

// A parser would turn a raw line feed or tab in an attribute into a space, and a raw double quote
// would end the value, so these get references here; the rest is shared with text nodes.
const char* attributeReference(char32_t c)
{
    switch (c) {
    case '\n':
        return "&#10;";
    case '\t':
        return "&#9;";
    case '"':
        return "&quot;";
    default:
        return textReference(c);
    }
}

// Text is dumped in UTF-8.
bool appendEscapedText(std::string& out, const QString& value)
{
    return forEachCharacter(value, [&out](char32_t c) {
        if (const char* reference = textReference(c))
            out += reference;
        else
            appendUtf8(out, c);
    });
}

// Attributes of a node outside a document have everything beyond ASCII as references too.
bool appendEscapedAttribute(std::string& out, const QString& value)
{
    return forEachCharacter(value, [&out](char32_t c) {
        if (const char* reference = attributeReference(c))
            out += reference;
        else if (c < 0x80)
            out += char(c);
        else
            appendHexReference(out, c);
    });
}

// A namespace address is dumped as it stands; only plain ones come out as they went in.
bool isPlainNamespace(const QString& value)
{
    if (value.isEmpty() || value == QLatin1String("http://www.w3.org/XML/1998/namespace") ||
        value == QLatin1String("http://www.w3.org/2000/xmlns/"))
        return false;
    for (const QChar c : value)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E || c == u'"' || c == u'\'' || c == u'&' || c == u'<')
            return false;
    return true;
}

// Two spaces a level: level 2 gives 4, while level 40 is held at 30 and gives 60.
void indent(int level, std::string& out)
{
    out.append(std::size_t(2 * std::min(level, kDeepestIndent)), ' ');
}

// A carriage return does not count as blank here. Empty input would, but text() returns before
// asking.
bool isBlank(const QString& value)
{
    for (const QChar c : value)
        if (c != u' ' && c != u'\t' && c != u'\n')
            return false;
    return true;
}

} // namespace

FormattedSSMLWriter::FormattedSSMLWriter()
{
    m_nodes.reserve(16);
}

int FormattedSSMLWriter::append(Node node)
{
    const int index = int(m_nodes.size());
    if (!m_open.empty()) {
        // This reference is valid only until the push_back below, which may move the nodes, so all
        // links are set first.
        Node& parent = m_nodes[std::size_t(m_open.back())];
        if (parent.lastChild >= 0)
            m_nodes[std::size_t(parent.lastChild)].next = index;
        else
            parent.firstChild = index;
        parent.lastChild = index;
        parent.hasText = parent.hasText || node.isText;
    } else if (!m_nodes.empty()) {
        m_faithful = false; // a second root
    }
    m_nodes.push_back(std::move(node));
    return index;
}

void FormattedSSMLWriter::start(const char* name)
{
    Node element;
    element.name = name;
    // The element is linked to the current parent before it becomes the open element itself.
    m_open.push_back(append(std::move(element)));
}

void FormattedSSMLWriter::attribute(const char* name, const QString& value)
{
    if (m_open.empty())
        return;
    Node& element = m_nodes[std::size_t(m_open.back())];
    // Attributes are taken only until the element gets its first child; later ones are ignored.
    if (element.firstChild >= 0)
        return;
    // Once strncmp has matched five characters, name[5] is readable. It must end the name or be a
    // colon, which leaves a name such as xmlnsfoo an ordinary attribute.
    const bool declaration = std::strncmp(name, "xmlns", 5) == 0 && (name[5] == 0 || name[5] == ':');
    if (declaration) {
        const bool reserved = std::strcmp(name, "xmlns:xml") == 0 || std::strcmp(name, "xmlns:xmlns") == 0;
        if (reserved || !isPlainNamespace(value)) {
            m_faithful = false;
            return;
        }
        // Kept apart from the attributes so that dump prints declarations first, whatever the
        // order of the calls.
        element.namespaces += ' ';
        element.namespaces += name;
        element.namespaces += "=\"";
        element.namespaces += value.toStdString();
        element.namespaces += '"';
        return;
    }
    element.attributes += ' ';
    element.attributes += name;
    element.attributes += "=\"";
    // The append stands before && so that it runs even when m_faithful is already false.
    m_faithful = appendEscapedAttribute(element.attributes, value) && m_faithful;
    element.attributes += '"';
}

void FormattedSSMLWriter::text(const QString& value)
{
    if (value.isEmpty() || m_open.empty())
        return;
    const Node& parent = m_nodes[std::size_t(m_open.back())];
    const bool blank = isBlank(value);
    // Adjacent pieces join one node, which stays blank only if every piece is: a space followed by
    // "a" ends as one non-blank node.
    if (parent.lastChild >= 0 && m_nodes[std::size_t(parent.lastChild)].isText) {
        Node& last = m_nodes[std::size_t(parent.lastChild)];
        last.blank = last.blank && blank;
        m_faithful = appendEscapedText(last.content, value) && m_faithful;
        return;
    }
    Node node;
    node.isText = true;
    node.blank = blank;
    m_faithful = appendEscapedText(node.content, value) && m_faithful;
    append(std::move(node));
}

void FormattedSSMLWriter::end()
{
    if (!m_open.empty())
        m_open.pop_back();
}

std::optional<QString> FormattedSSMLWriter::finish()
{
    // Elements left open need no end call, because dump writes the closing tags from the tree.
    m_open.clear();
    if (!m_faithful || m_nodes.empty())
        return std::nullopt;
    // A single text node of nothing but blanks is enough to give up the whole result.
    for (const Node& node : m_nodes)
        if (node.isText && node.blank)
            return std::nullopt;
    std::string out;
    out.reserve(1024);
    // Node 0 is the only root here, since a second one would have cleared m_faithful.
    dump(0, 0, true, out);
    return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// libxml2's formatted dump: no indentation before the root; in an element that holds text, none.
void FormattedSSMLWriter::dump(int index, int level, bool format, std::string& out) const
{
    const Node& node = m_nodes[std::size_t(index)];
    if (node.isText) {
        out += node.content;
        return;
    }
    if (format && level > 0)
        indent(level, out);
    out += '<';
    out += node.name;
    out += node.namespaces;
    out += node.attributes;
    if (node.firstChild < 0) {
        out += "/>";
        return;
    }
    // Text switches formatting off for the element's children, and the false value passes down to
    // all deeper levels, so no white space is added inside mixed content. A root that holds one
    // empty element prints as its opening tag, a new line, two spaces and the child's tag, a new
    // line, then the closing tag.
    const bool formatChildren = format && !node.hasText;
    out += '>';
    if (formatChildren)
        out += '\n';
    for (int child = node.firstChild; child >= 0; child = m_nodes[std::size_t(child)].next) {
        dump(child, level + 1, formatChildren, out);
        if (formatChildren)
            out += '\n';
    }
    if (formatChildren)
        indent(level, out);
    out += "</";
    out += node.name;
    out += '>';
}

} // namespace zn
