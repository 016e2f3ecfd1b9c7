/*
 * Turns the bytes of a timed-text file into plain Qt values, so that nothing of libxml2's tree is
 * needed once fromBytes returns. The small helpers at the top look up elements and attributes by
 * local name and accept a missing parent or attribute, which lets fromBytes chain them without
 * checks. For each div under the body, timedElement makes one walk that yields two linked results:
 * a flat list of paragraphs with their text, and a tree of timed elements that points into that
 * list by index. Times stay text as written here; none is converted to seconds.
 */
#include "SubtitleFormats/SubtitleImport/ZNTTMLDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QVarLengthArray>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace zn {

namespace {

QString fromXml(const xmlChar* text)
{
    // Null text gives a null string, empty text an empty one that is not null.
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

bool isElement(const xmlNode* node, const char* localName)
{
    // libxml2 keeps the prefix in node->ns and only the local name in node->name, so p and tt:p
    // both match "p".
    return node->type == XML_ELEMENT_NODE && xmlStrcmp(node->name, BAD_CAST localName) == 0;
}

std::vector<xmlNode*> children(const xmlNode* parent, const char* localName)
{
    std::vector<xmlNode*> found;
    // A null parent gives an empty list, so a file without a head or a body needs no check by the
    // caller.
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (isElement(child, localName))
            found.push_back(child);
    return found;
}

xmlNode* firstChild(const xmlNode* parent, const char* localName)
{
    for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
        if (isElement(child, localName))
            return child;
    return nullptr;
}

bool inZarnelNamespace(const xmlAttr* a)
{
    // Told by the namespace's URI, not by its prefix, which a file may choose freely.
    return a->ns && xmlStrcmp(a->ns->href, BAD_CAST "urn:x-zarnel:ttml") == 0;
}

std::optional<QString> attributeValue(const xmlAttr* a)
{
    // Stays null when the attribute has no text node, so an empty attribute may come back as an
    // optional holding a null string: present, yet isNull(). An entity reference among the pieces
    // is skipped: x&e;y gives "xy".
    QString value;
    for (const xmlNode* v = a->children; v; v = v->next)
        if (v->type == XML_TEXT_NODE)
            value += fromXml(v->content);
    return value;
}

// The attribute of that local name in any namespace (or none).
std::optional<QString> attribute(const xmlNode* node, const char* localName)
{
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        // The first match in the node's list wins, whatever its namespace. On a div that has both
        // our begin and TTML's, that is the one listed first; timingAttribute and zarnelAttribute
        // tell the two apart.
        if (xmlStrcmp(a->name, BAD_CAST localName) != 0)
            continue;
        // Mostly one text node: converted as it stands.
        if (a->children && !a->children->next && a->children->type == XML_TEXT_NODE)
            return fromXml(a->children->content);
        return attributeValue(a);
    }
    return std::nullopt;
}

// Timing attributes are TTML's in no namespace; ours are left out.
std::optional<QString> timingAttribute(const xmlNode* node, const char* localName)
{
    // Our attribute is passed over and the search goes on, so TTML's own is found even when it
    // comes second. Only our namespace is skipped: an attribute in some other one is taken too.
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (xmlStrcmp(a->name, BAD_CAST localName) == 0 && !inZarnelNamespace(a))
            return attributeValue(a);
    return std::nullopt;
}

std::optional<QString> zarnelAttribute(const xmlNode* node, const char* localName)
{
    for (const xmlAttr* a = node->properties; a; a = a->next)
        if (xmlStrcmp(a->name, BAD_CAST localName) == 0 && inZarnelNamespace(a))
            return attributeValue(a);
    return std::nullopt;
}

QString attributeText(const xmlNode* node, const char* localName)
{
    // Absent and empty look alike in the result; where the difference counts, attribute() is
    // called instead.
    return attribute(node, localName).value_or(QString());
}

// The text of an element as a TTML reader shows it, in UTF-8 (as libxml2 keeps every text, so
// that the pieces are joined before they are converted once). Where xml:space is "default", as it
// is unless set, every run of XML white space (blank, tab, CR, LF; not a no-break space) is one
// blank and none leads or ends; a br is a break between words. Text and CDATA nodes only: an entity
// reference is left out rather than expanded.
class ElementText {
public:
    // Recursive over inline elements. The pending blank is a member, not a local, so white space
    // that ends one element and starts the next still makes a single blank: "Hello <span>
    // you</span> " gives "Hello you".
    void append(const xmlNode* node, bool preserve)
    {
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
                if (const auto* content = reinterpret_cast<const char*>(child->content))
                    appendPiece(content, preserve);
            } else if (child->type == XML_ELEMENT_NODE) {
                if (isElement(child, "br")) {
                    // Also under xml:space="preserve", a br becomes one blank, and two in a row
                    // still one, since the flag holds no count.
                    m_blankDue = true;
                    continue;
                }
                bool childPreserve = preserve;
                // Inherited by the child's own subtree only: siblings go on with the parent's
                // setting. A value that is neither "preserve" nor "default" changes nothing.
                // xmlGetNsProp returns a copy, which has to be freed here.
                if (xmlChar* space = xmlGetNsProp(child, BAD_CAST "space", XML_XML_NAMESPACE)) {
                    childPreserve = xmlStrcmp(space, BAD_CAST "preserve") == 0 ||
                                    (preserve && xmlStrcmp(space, BAD_CAST "default") != 0);
                    xmlFree(space);
                }
                append(child, childPreserve);
            }
        }
    }
    QString text() const { return m_text.isEmpty() ? QString() : QString::fromUtf8(m_text.constData(), m_text.size()); }

private:
    static bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void appendPiece(const char* content, bool preserve)
    {
        for (const char* c = content; *c; ++c) {
            // A blank is only noted here and written when a further character follows, which is
            // why none can end the text. Testing single bytes is enough, as the bytes of a
            // multi-byte UTF-8 character are all above the ASCII range.
            if (!preserve && isXmlSpace(*c)) {
                m_blankDue = true;
                continue;
            }
            // With nothing written yet the blank is dropped, so none leads. Under preserve the
            // flag can still be set, by a br or by a sibling read with the default rule.
            if (m_blankDue && !m_text.isEmpty())
                m_text.append(' ');
            m_blankDue = false;
            m_text.append(*c);
        }
    }

    QVarLengthArray<char, 256> m_text;
    bool m_blankDue = false;
};

QString textOf(const xmlNode* node)
{
    // Lets a missing title pass straight through from firstChild as a null string.
    if (!node)
        return QString();
    ElementText text;
    // 1: xml:space="preserve" here or on the nearest ancestor that sets it.
    text.append(node, xmlNodeGetSpacePreserve(node) == 1);
    return text.text();
}

void ignoreMessage(void*, const char*, ...)
{
}

// Handlers are set on this one parser and not globally, so other users of libxml2 in the process
// keep theirs. The validity checks have handlers of their own in vctxt, apart from those in sax.
void silenceMessages(xmlParserCtxtPtr parser)
{
    parser->sax->error = ignoreMessage;
    parser->sax->warning = ignoreMessage;
    parser->vctxt.error = ignoreMessage;
    parser->vctxt.warning = ignoreMessage;
}

// Reads the element's own attributes only. children, untimedText and paragraph keep their defaults
// until timedElement fills them; for the body, read by this alone, they stay so.
ZNTTMLTimedElement timingOf(const xmlNode* node)
{
    ZNTTMLTimedElement e;
    e.name = fromXml(node->name);
    e.begin = timingAttribute(node, "begin");
    e.end = timingAttribute(node, "end");
    e.dur = timingAttribute(node, "dur");
    e.sequential = timingAttribute(node, "timeContainer").value_or(QString()).trimmed() == QLatin1String("seq");
    return e;
}

bool hasVisibleText(const xmlNode* node)
{
    for (const xmlChar* c = node->content; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\r' && *c != '\n')
            return true;
    return false;
}

// A div's timing and its paragraphs, nested divs' included. One walk of the children: a div
// holds thousands of paragraphs.
ZNTTMLTimedElement timedElement(const xmlNode* node, std::vector<ZNTTMLParagraph>& paragraphs)
{
    ZNTTMLTimedElement e = timingOf(node);
    // Decides what counts below: a div takes divs and p and ignores loose text, while a p or span
    // takes spans and notes its own text. <p>Hi <span begin="1s">you</span></p> gives a p with
    // untimedText set and one child.
    const bool isDiv = isElement(node, "div");
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            e.untimedText = e.untimedText || (!isDiv && hasVisibleText(child));
        } else if (isDiv && isElement(child, "div")) {
            // Nested divs fill the same list, so a paragraph's index counts through the whole
            // scene, not through its inner div.
            e.children.push_back(timedElement(child, paragraphs));
        } else if (isDiv && isElement(child, "p")) {
            // An index and not a pointer, because the list may move its items as it grows.
            const int index = int(paragraphs.size());
            ZNTTMLParagraph& paragraph = paragraphs.emplace_back();
            paragraph.fileLine = int(xmlGetLineNo(child));
            // These three come from any namespace, ours included, while the timed element made
            // from the same p leaves ours out.
            paragraph.begin = attribute(child, "begin");
            paragraph.end = attribute(child, "end");
            paragraph.dur = attribute(child, "dur");
            paragraph.agent = attributeText(child, "agent");
            paragraph.text = textOf(child);
            // A p adds no paragraphs of its own; this second visit only collects its timed spans.
            e.children.push_back(timedElement(child, paragraphs));
            e.children.back().paragraph = index;
        } else if (!isDiv && isElement(child, "span")) {
            e.children.push_back(timedElement(child, paragraphs));
        }
    }
    return e;
}

QString qualifiedName(const xmlNode* node)
{
    const QString local = fromXml(node->name);
    if (node->ns && node->ns->prefix)
        return fromXml(node->ns->prefix) + u':' + local;
    return local;
}

} // namespace

ZNTTMLDocument ZNTTMLDocument::fromBytes(QByteArrayView bytes)
{
    ZNTTMLDocument document;
    // Without XML_PARSE_BIG_LINES libxml2 cannot tell line numbers above 65535, and fileLine is
    // shown to the user in errors.
    const int options =
        XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser)
        return document;
    // A damaged file's complaints (an xml:id that is no name, say) are not the user's business.
    silenceMessages(parser.get());
    // libxml2 takes the size as an int, so input past INT_MAX bytes is cut there rather than
    // wrapping to a negative size.
    std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(xmlCtxtReadMemory(parser.get(), bytes.data(),
                                                                       int(std::min<qsizetype>(bytes.size(), INT_MAX)),
                                                                       "timed-text.xml", nullptr, options),
                                                     xmlFreeDoc);
    // Recovery can still end with no document, or with one that has no root element; both leave
    // hasRoot false.
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return document;
    document.hasRoot = true;
    ZNTTMLRoot& r = document.root;
    r.qualifiedName = qualifiedName(root);
    r.localName = fromXml(root->name);
    r.language = attributeText(root, "lang");
    r.frameRate = attributeText(root, "frameRate");
    r.frameRateMultiplier = attributeText(root, "frameRateMultiplier");
    // Null stands for "absent" in dropMode, but an empty attribute can read as null as well, so it
    // is turned into an empty string that is not null.
    if (std::optional<QString> drop = attribute(root, "dropMode"))
        r.dropMode = drop->isNull() ? QStringLiteral("") : *drop;
    r.tickRate = attributeText(root, "tickRate");
    // Trimmed, as timesAreLabels compares timeBase and markerMode exactly.
    r.timeBase = attributeText(root, "timeBase").trimmed();
    r.markerMode = attributeText(root, "markerMode").trimmed();

    // Agents are looked for directly under the head only.
    for (const xmlNode* agent : children(firstChild(root, "head"), "agent")) {
        ZNTTMLAgent& a = document.agents.emplace_back();
        a.id = attributeText(agent, "id");
        a.type = attributeText(agent, "type");
        for (const xmlNode* name : children(agent, "name"))
            a.names.push_back({attributeText(name, "type"), textOf(name)});
        for (const xmlNode* actor : children(agent, "actor"))
            a.actorAgents.push_back(attributeText(actor, "agent"));
    }
    const xmlNode* body = firstChild(root, "body");
    if (body)
        document.bodyTiming = timingOf(body);
    for (const xmlNode* div : children(body, "div")) {
        ZNTTMLDiv& d = document.divs.emplace_back();
        d.fileLine = int(xmlGetLineNo(div));
        d.begin = attribute(div, "begin");
        d.zarnelBegin = zarnelAttribute(div, "begin");
        const xmlNode* metadata = firstChild(div, "metadata");
        d.title = textOf(firstChild(metadata, "title"));
        // Has to come before the sample below, since it is what fills d.paragraphs.
        d.timing = timedElement(div, d.paragraphs);
        // A later div overwrites the sample of an earlier one; a div whose first p has no begin
        // leaves it as it was.
        if (!d.paragraphs.empty() && d.paragraphs.front().begin && !d.paragraphs.front().begin->isEmpty())
            r.timeSample = *d.paragraphs.front().begin;
    }
    // Walks the top level of the document, beside the root element, before or after it. A comment
    // inside the root is not seen.
    for (const xmlNode* node = doc->children; node && !document.zarnelMark; node = node->next)
        document.zarnelMark = node->type == XML_COMMENT_NODE &&
                              fromXml(node->content).trimmed() == QLatin1String("TTML file created by Zarnel");
    return document;
}

} // namespace zn
