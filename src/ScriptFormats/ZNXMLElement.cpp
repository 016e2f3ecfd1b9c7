/*
 * Parses a UTF-8 XML text with libxml2 and gives read-only access to its elements. A document that
 * parses, declares no entities and has a root is held by a shared pointer, and each element made
 * from it carries a copy of that pointer beside its raw node pointer, so the node stays valid
 * after the document object is gone. Lookups on a null element give empty results, so calls can be
 * chained without checking each step. Texts and attribute values are handed out as QStrings.
 */
#include "ScriptFormats/ZNXMLElement.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

namespace zn {

namespace {

QString fromXml(const xmlChar* text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString();
}

} // namespace

ZNXMLDocument ZNXMLDocument::parse(const QByteArray& utf8, ZNXMLBlanks blanks)
{
    ZNXMLDocument document;
    // xmlCtxtReadMemory takes the length as an int, so a longer text has to be refused before the
    // cast.
    if (utf8.size() > INT_MAX) {
        document.m_error = QStringLiteral("The file is too large.");
        return document;
    }
    // The tree is only read, so small texts may live inside their nodes.
    int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
    if (blanks == ZNXMLBlanks::DroppedBetweenElements)
        options |= XML_PARSE_NOBLANKS;
    // The context is freed on every return path. The tree it produces is owned separately and
    // needs its own xmlFreeDoc.
    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!parser) {
        document.m_error = QStringLiteral("The XML parser could not start.");
        return document;
    }
    // Passing "UTF-8" overrides an encoding named in the XML declaration, since the bytes are
    // UTF-8 whatever it says.
    xmlDocPtr doc = xmlCtxtReadMemory(parser.get(), utf8.constData(), int(utf8.size()), nullptr, "UTF-8", options);
    if (!doc) {
        // The error belongs to the parser context, so its message is copied while the context
        // still lives. libxml2 ends messages with a line break, hence the trim.
        const xmlError* error = xmlCtxtGetLastError(parser.get());
        const QString reason = error && error->message ? QString::fromUtf8(error->message).trimmed()
                                                       : QStringLiteral("The text is not well-formed XML.");
        document.m_error =
            error && error->line > 0 ? QStringLiteral("Line %1: %2").arg(error->line).arg(reason) : reason;
        return document;
    }
    // Ownership is taken before the checks below, so a refused tree is freed when they return.
    std::shared_ptr<_xmlDoc> held(doc, xmlFreeDoc);
    // Entities would be expanded when a text is read; a script file has no use for them.
    if ((doc->intSubset && doc->intSubset->entities) || (doc->extSubset && doc->extSubset->entities)) {
        document.m_error = QStringLiteral("The file declares entities, which are not read.");
        return document;
    }
    if (!xmlDocGetRootElement(doc)) {
        document.m_error = QStringLiteral("The file has no root element.");
        return document;
    }
    // Set only after the last check, because isValid() and root() go by this pointer alone.
    document.m_doc = std::move(held);
    return document;
}

ZNXMLElement ZNXMLDocument::root() const
{
    return m_doc ? ZNXMLElement(m_doc, xmlDocGetRootElement(m_doc.get())) : ZNXMLElement();
}

QString ZNXMLElement::name() const
{
    return m_node ? fromXml(m_node->name) : QString();
}

namespace {

// Appends the text below a node in document order, descending into child elements. Comments and
// processing instructions add nothing: "a<b>c</b>d" gives "acd".
void gatherText(const xmlNode* node, QByteArray& into)
{
    for (const xmlNode* child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
            into.append(reinterpret_cast<const char*>(child->content));
        else if (child->type == XML_ELEMENT_NODE)
            gatherText(child, into);
    }
}

QString textOf(const xmlNode* node)
{
    // A single text child, the usual case, is read in place.
    const xmlNode* only = node->children;
    if (!only)
        return {};
    if (!only->next && (only->type == XML_TEXT_NODE || only->type == XML_CDATA_SECTION_NODE))
        return fromXml(only->content);
    // The bytes are joined first and decoded once, which saves a QString for each piece.
    QByteArray gathered;
    gatherText(node, gathered);
    return QString::fromUtf8(gathered);
}

} // namespace

QString ZNXMLElement::text() const
{
    return m_node ? textOf(m_node) : QString();
}

QString ZNXMLElement::textOfChildren(const char* name) const
{
    QString text;
    if (!m_node)
        return text;
    for (const xmlNode* child = m_node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            text += textOf(child);
    return text;
}

std::optional<QString> ZNXMLElement::attribute(const char* name) const
{
    if (!m_node)
        return std::nullopt;
    // xmlGetNoNsProp returns an allocated copy that must go back through xmlFree. Null means the
    // attribute is absent, which stays distinct from an attribute with an empty value.
    xmlChar* value = xmlGetNoNsProp(m_node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return std::nullopt;
    const QString text = fromXml(value);
    xmlFree(value);
    return text;
}

// The name is the first length bytes and need not end there, so a step inside a dotted path can be
// passed without copying. The prefix is compared first, which proves the child's name reaches that
// far. The zero check then rejects longer names, so "band" does not match "bands".
std::vector<ZNXMLElement> ZNXMLElement::children(const char* name, qsizetype length) const
{
    std::vector<ZNXMLElement> found;
    if (!m_node)
        return found;
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE &&
            xmlStrncmp(child->name, reinterpret_cast<const xmlChar*>(name), int(length)) == 0 &&
            child->name[length] == 0)
            found.emplace_back(m_doc, child);
    return found;
}

std::vector<ZNXMLElement> ZNXMLElement::elementChildren() const
{
    std::vector<ZNXMLElement> found;
    if (m_node)
        for (xmlNodePtr child = m_node->children; child; child = child->next)
            if (child->type == XML_ELEMENT_NODE)
                found.emplace_back(m_doc, child);
    return found;
}

ZNXMLElement ZNXMLElement::firstChild(const char* name) const
{
    if (!m_node)
        return {};
    for (xmlNodePtr child = m_node->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, reinterpret_cast<const xmlChar*>(name)))
            return ZNXMLElement(m_doc, child);
    return {};
}

std::vector<ZNXMLElement> ZNXMLElement::elementsAtPath(const char* dottedPath) const
{
    const char* dot = std::strchr(dottedPath, '.');
    if (!dot)
        return children(dottedPath, qsizetype(std::strlen(dottedPath)));
    // Each pass replaces the level with the matching children of all its elements. For
    // "bands.band" the first pass takes 5 bytes and finds the bands elements, the second takes 4
    // and finds their band children.
    std::vector<ZNXMLElement> level{*this};
    for (const char* step = dottedPath;;) {
        const qsizetype length = dot ? dot - step : qsizetype(std::strlen(step));
        std::vector<ZNXMLElement> next;
        for (const ZNXMLElement& element : level)
            for (ZNXMLElement& child : element.children(step, length))
                next.push_back(std::move(child));
        level = std::move(next);
        if (!dot)
            return level;
        step = dot + 1;
        dot = std::strchr(step, '.');
    }
}

} // namespace zn
