/*
 * Implements the shared behaviour of script-tree nodes: text, note, done state, counts, time-code
 * announcements and export, mostly by recursion over the children. The script text is the stored
 * name; the visible text, word count and letter count are caches derived from it or from the
 * children. A change of the name drops the visible text, which is generated again on the next
 * read, while the counts wait for one of the refresh methods. Will and did announcements bracket
 * each recomputation, so their nesting decides when observers see a parent change relative to its
 * children.
 */
#include "Models/ZNScriptNode.h"

#include "Common/Identifiers/NNUUIDv1Generator.h"
#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Common/MarkDown/ZNStyledText.h"
#include "Common/ZNDefaultsKeys.h"
#include "Models/ZNModelSupport.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNWordCount.h"
#include "Platform/Clock.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

#include <algorithm>

namespace zn {

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

QString trimmedOfWhiteSpace(const QString& text)
{
    return text.trimmed();
}

} // namespace

ZNProject* ZNScriptNode::project() const
{
    return get(Project);
}

void ZNScriptNode::setProject(ZNProject* project)
{
    set(Project, project);
}

// --------------------------------------------------------------- display properties

QString ZNScriptNode::startTimeCode() const
{
    return kNotAvailable;
}

QString ZNScriptNode::durationTimeCode() const
{
    return kNotAvailable;
}

QString ZNScriptNode::endTimeCode() const
{
    return kNotAvailable;
}

QColor ZNScriptNode::scriptTextColor() const
{
    return znControlTextColor();
}

QColor ZNScriptNode::onScreenNoteColor() const
{
    return znControlTextColor();
}

ZNTextFont ZNScriptNode::font() const
{
    return ZNTextFont{QString(), ZNMarkDownHelper::regularControlFontSize(), false, false};
}

ZNTextFont ZNScriptNode::boldFont() const
{
    return ZNTextFont{QString(), ZNMarkDownHelper::regularControlFontSize(), true, false};
}

QString ZNScriptNode::onScreenNoteToolTip() const
{
    return showOnScreenCommentsTextField() ? QCoreApplication::translate("ZNScriptNode", "On screen note here")
                                           : QString();
}

// --------------------------------------------------------------- text

QString ZNScriptNode::scriptText() const
{
    return name().value_or(QString());
}

void ZNScriptNode::setScriptText(const QString& text)
{
    // The counts are caches that a change of the name alone does not recompute, so they are
    // refreshed straight after it.
    setName(text);
    refreshNumberOfWordsLetters();
}

ZNStyledText ZNScriptNode::visibleText()
{
    // Filled on the first read and kept until the text changes or the cache is invalidated. The
    // result is a copy, so editing it leaves the cache as it is.
    if (!m_visibleText)
        generateVisibleText();
    return *m_visibleText;
}

void ZNScriptNode::generateVisibleText()
{
    m_visibleText = visibleTextFrom(scriptText());
}

ZNStyledText ZNScriptNode::visibleTextFrom(const QString& scriptText)
{
    const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
    ZNStyledText text = helper.styledTextFrom(scriptText);
    // The visible text is never empty: an empty line shows the placeholder in the normal font. The
    // counting code below knows the placeholder and counts it as no words and no letters.
    if (text.isEmpty()) {
        ZNTextAttributes attributes;
        attributes.font = helper.normalFont();
        text = ZNStyledText(kZNEmptyLinePlaceholder, attributes);
    }
    return text;
}

void ZNScriptNode::setVisibleText(const ZNStyledText& text)
{
    // The order matters: the text is stored and pending changes are processed before the caches
    // are dropped, so that nothing generated from the old text during those steps outlives them.
    // Observers are told a turn later, when a read generates the text afresh.
    setScriptText(text.string());
    if (context())
        context()->processPendingChanges();
    invalidateVisibleText();
    znPerformOnNextTurn(this, [this] { requestUpdateVisibleText(); });
}

void ZNScriptNode::invalidateVisibleText()
{
    // The whole subtree loses its cached text, not just this node, matching the nodes that
    // requestUpdateVisibleText announces.
    m_visibleText.reset();
    for (ManagedObject* c : members(Child))
        static_cast<ZNScriptNode*>(c)->invalidateVisibleText();
}

void ZNScriptNode::requestUpdateVisibleText()
{
    announce(QStringLiteral("visibleText"));
    for (ZNScriptNode* c : child())
        c->requestUpdateVisibleText();
}

QString ZNScriptNode::nonMarkdownVisibleText() const
{
    // Uses the generated text when there is one. Otherwise the mark-up is stripped for this call
    // alone: a const method cannot fill the cache.
    if (m_visibleText)
        return m_visibleText->string();
    return ZNMarkDownHelper::sharedHelper().removeMarkdownFrom(scriptText());
}

QString ZNScriptNode::exportScriptText() const
{
    return exportScriptText(exportsMarkup());
}

bool ZNScriptNode::exportsMarkup()
{
    const UserDefaults& defaults = UserDefaults::standard();
    // Mark-up is kept only when both defaults are on; with either off, exports get the plain text.
    return defaults.boolForKey(kZNUseMarkdownKey) && defaults.boolForKey(kZNExportAttributedScriptTextKey);
}

QString ZNScriptNode::exportScriptText(bool keepMarkup) const
{
    return keepMarkup ? scriptText() : nonMarkdownVisibleText();
}

QString ZNScriptNode::secondaryExportScriptText() const
{
    const UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolForKey(kZNUseMarkdownKey) && defaults.boolForKey(kZNExportAttributedScriptTextKey))
        return secondaryScriptText();
    return secondaryNonMarkdownVisibleText();
}

// --------------------------------------------------------------- tree

std::vector<ZNScriptNode*> ZNScriptNode::sortedChildList() const
{
    // Children without an order count as 0, and the stable sort leaves equal orders as child()
    // gave them. Orders 2, none, 0 come out as none, 0, 2. Nodes with this class's own order() all
    // answer 0, so they keep their given sequence.
    std::vector<ZNScriptNode*> children = child();
    std::stable_sort(children.begin(), children.end(), [](const ZNScriptNode* a, const ZNScriptNode* b) {
        return a->order().value_or(0.0) < b->order().value_or(0.0);
    });
    return children;
}

std::vector<ZNScriptNode*> ZNScriptNode::displayChild() const
{
    return child();
}

void ZNScriptNode::setDisplayChild(const std::vector<ZNScriptNode*>& children)
{
    // child() returns a vector of its own, so removing from the relation does not disturb the
    // loop. Nodes missing from the new list go first, then every listed node is added, including
    // those already present. The sequence of the list is not written to the nodes' order.
    for (ZNScriptNode* c : child())
        if (std::find(children.begin(), children.end(), c) == children.end())
            removeChild(c);
    for (ZNScriptNode* c : children)
        addChild(c);
}

ZNScriptNode* ZNScriptNode::topNode()
{
    ZNScriptNode* n = this;
    while (n->parent())
        n = n->parent();
    return n;
}

ZNScene* ZNScriptNode::scene()
{
    // The search starts at this node, so a scene finds itself; a node with no scene above it gets
    // null.
    return findElementOfClassInParents<ZNScene>();
}

// --------------------------------------------------------------- note

std::optional<ZNStyledText> ZNScriptNode::noteForTextField() const
{
    const auto bytes = note();
    if (!bytes)
        return std::nullopt;
    // No value can mean either that there is no note or that the stored bytes could not be read as
    // one.
    return ZNNoteArchive::unarchive(*bytes);
}

void ZNScriptNode::setNoteForTextField(const std::optional<ZNStyledText>& text)
{
    // Passing no text removes the stored note, whereas an empty text is archived and stored.
    setNote(text ? std::optional<QByteArray>(ZNNoteArchive::archive(*text)) : std::nullopt);
}

QString ZNScriptNode::noteString() const
{
    return noteString(note());
}

QString ZNScriptNode::noteString(const std::optional<QByteArray>& archived)
{
    if (!archived)
        return QString();
    const std::optional<ZNStyledText> text = ZNNoteArchive::unarchive(*archived);
    return text ? text->string() : QString();
}

bool ZNScriptNode::hasComments() const
{
    // A note made only of white space counts as no comment, as does one that cannot be read.
    return !trimmedOfWhiteSpace(noteString()).isEmpty();
}

void ZNScriptNode::refreshNoteTextColour()
{
    refreshOwnNoteTextColour();
    for (ZNScriptNode* c : child())
        c->refreshNoteTextColour();
}

void ZNScriptNode::refreshOwnNoteTextColour()
{
    // Reading the note of every node on every refresh waits for memory each time; most notes
    // are absent or were found standard last time and have not changed since.
    if (stillHasValues(m_noteSettledWith))
        return;
    std::optional<QByteArray> bytes = note(); // not const: data_ptr() is not
    // Shared bytes are never written in place; bytes a raw-data array only borrows (no shared
    // data) could be, and never count as the same.
    const bool sameAsStandard =
        bytes && bytes->isSharedWith(m_standardNote) && bytes->data_ptr().isSharedWith(m_standardNote.data_ptr());
    if (bytes && !sameAsStandard) {
        // Forgotten before the note is examined, so that a note which turns out unreadable or
        // empty does not leave older bytes behind as the standard ones.
        m_standardNote.clear();
        // A stored note that is not a readable archive is left as it is: rewriting it would lose it.
        if (const auto text = ZNNoteArchive::unarchive(*bytes); text && !text->isEmpty()) {
            const QColor standard = znTextColor();
            const auto& runs = text->runs();
            // Standard means one run that spans the whole text in the current text colour. Two
            // runs that both have that colour still fail the test and are rewritten.
            const bool alreadyStandard = runs.size() == 1 && runs.front().length == text->length() &&
                                         runs.front().attributes.foregroundColour == standard;
            if (!alreadyStandard) {
                ZNStyledText recoloured = *text;
                recoloured.changeAttributes(0, recoloured.length(),
                                            [&standard](ZNTextAttributes& a) { a.foregroundColour = standard; });
                setNote(ZNNoteArchive::archive(recoloured));
                // Checked again next time, as any other note written since.
                m_noteSettledWith = {};
                return;
            }
            // The copy shares its data with the stored note, which is what the sharing test above
            // looks for next time. Holding it also keeps that memory from being reused for another
            // note.
            m_standardNote = *bytes;
        }
    }
    // Reached by each outcome except a rewrite: no note, an unreadable or empty one, or one
    // already in the standard colour. All of them let the next refresh return at once while the
    // values are unchanged.
    m_noteSettledWith = holdValues();
}

// --------------------------------------------------------------- done state

bool ZNScriptNode::isDone() const
{
    // A node is done when its own flag, if its entity has one, and all its children are done. A
    // leaf whose entity has no such attribute is therefore done, and one undone child makes every
    // node above it undone through this method.
    bool done = true;
    if (entity().attribute(QStringLiteral("done")))
        done = done && value(QStringLiteral("done")).toBool();
    for (const ZNScriptNode* c : child())
        done = done && c->isDone();
    return done;
}

void ZNScriptNode::setIsDone(bool done)
{
    if (entity().attribute(QStringLiteral("done")))
        setValue(QStringLiteral("done"), done);
    // Each child's call ends by announcing isDone on this node, so three children announce it
    // three times. This node in turn announces it on its direct parent, whose answer depends on
    // it.
    for (ZNScriptNode* c : child())
        c->setIsDone(done);
    if (ZNScriptNode* p = parent())
        p->announce(QStringLiteral("isDone"));
}

void ZNScriptNode::refreshIsDone()
{
    // The children's announcements fall between this node's will and did, so observers here hear
    // of the change once the children have announced theirs.
    willChangeValue(QStringLiteral("isDone"));
    for (ZNScriptNode* c : child())
        c->refreshIsDone();
    didChangeValue(QStringLiteral("isDone"));
}

// --------------------------------------------------------------- counts

void ZNScriptNode::refreshNumberOfWordsLetters()
{
    refreshCounts(ChildWalk::Counts);
}

void ZNScriptNode::refreshCountsTimeCodesAndNoteColour()
{
    // Collects the nodes in the order they are walked, each parent ahead of its children, for the
    // note loop that follows.
    std::vector<ZNScriptNode*> walked;
    refreshCountsAndTimeCodes(walked);
    // The notes last, in a loop of their own: most nodes have none, and reading each node's
    // between the walk's other reads waits for memory every time; in a row, the reads overlap.
    for (ZNScriptNode* node : walked)
        node->refreshOwnNoteTextColour();
}

void ZNScriptNode::refreshCountsAndTimeCodes(std::vector<ZNScriptNode*>& walked)
{
    walked.push_back(this);
    // Children's time codes before their parent's, as forceUpdateTimeCode gives them.
    refreshCounts(ChildWalk::Everything, &walked);
    updateOwnTimeCode();
}

namespace {

bool sameText(const QString& a, const QString& b)
{
    // Mostly the very text counted last time, shared: no need to read its characters.
    return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

} // namespace

std::optional<quint64> znWordsOfOwnWordObjects(const ZNScriptNode& node)
{
    // No count means the node holds no words of its own, and the caller adds up the children
    // instead. Counts of 0 or of 2 and more are passed on as they are; only a single word needs a
    // look at the text. A count of 1 over "  " or "*" becomes 0, over "Hello" it stays 1.
    const std::optional<quint64> count = node.wordObjectCount();
    if (!count || *count != 1)
        return count;
    // A spoken line: its one word of an empty line ("*") is no word.
    const QString text = node.scriptText();
    return (trimmedOfWhiteSpace(text).isEmpty() || text == kZNEmptyLinePlaceholder) ? 0 : 1;
}

void ZNScriptNode::refreshCounts(ChildWalk children, std::vector<ZNScriptNode*>* walked)
{
    // Words are settled first, then letters, with the child walk placed inside the letters' will
    // and did. Both keys are announced on every call, even when the numbers come out the same.
    const QString wordsKey = QStringLiteral("numberOfWords");
    const QString lettersKey = QStringLiteral("numberOfLetters");
    willChangeValue(wordsKey);
    quint64 words = 0;
    // Own word objects take precedence over the children. Otherwise the sum reads what the
    // children report at this point, ahead of the walk below: children with 4, 0 and 7 words give
    // 11.
    if (const std::optional<quint64> own = znWordsOfOwnWordObjects(*this)) {
        words = *own;
    } else {
        for (const ManagedObject* c : members(Child))
            words += static_cast<const ZNScriptNode*>(c)->numberOfWords();
    }
    m_numberOfWords = words;
    didChangeValue(wordsKey);
    willChangeValue(lettersKey);
    // Recounts only when the text or the kind of source differs from last time. The source is part
    // of the test because the same script text can show different letters with markdown on and
    // off. The visible text is passed as a callable so that stripping the mark-up costs nothing
    // when the count still holds.
    const auto recount = [this](LettersSource source, const QString& from, auto visible) {
        if (m_lettersSource == source && sameText(m_lettersCountedFrom, from))
            return;
        // Composing the characters first makes an "e" followed by a combining acute accent count
        // as 1, not 2. White space at the ends is left out but counts in between, so " a b " gives
        // 3. The size is in UTF-16 units, so a character outside the basic plane counts as 2.
        const QString letters = trimmedOfWhiteSpace(visible()).normalized(QString::NormalizationForm_C);
        m_numberOfLetters = letters == kZNEmptyLinePlaceholder ? quint64(0) : quint64(letters.size());
        m_lettersCountedFrom = from;
        m_lettersSource = source;
    };
    // A cached visible text is counted as it is. Without one the script text is used directly, so
    // that counting does not generate styled text for every node.
    if (m_visibleText) {
        const QString& visible = m_visibleText->string();
        recount(LettersSource::VisibleText, visible, [&visible] { return visible; });
    } else {
        const ZNMarkDownHelper& helper = ZNMarkDownHelper::sharedHelper();
        const QString text = scriptText();
        // A text without mark-up is its own visible text: no copy to strip it.
        recount(helper.markdownEnabled() ? LettersSource::TextWithMarkdown : LettersSource::TextWithoutMarkdown, text,
                [&] { return ZNMarkDownHelper::hasMarkup(text) ? helper.removeMarkdownFrom(text) : text; });
    }
    if (children != ChildWalk::None)
        for (ManagedObject* c : members(Child)) {
            auto* child = static_cast<ZNScriptNode*>(c);
            // Counts goes through the virtual refresh, so a derived class's override takes part.
            // Everything needs the walked list, which is dereferenced here and must not be null.
            if (children == ChildWalk::Counts)
                child->refreshNumberOfWordsLetters();
            else
                child->refreshCountsAndTimeCodes(*walked);
        }
    didChangeValue(lettersKey);
}

// --------------------------------------------------------------- timing

void ZNScriptNode::forceUpdateTimeCode()
{
    for (ManagedObject* c : members(Child))
        static_cast<ZNScriptNode*>(c)->forceUpdateTimeCode();
    updateOwnTimeCode();
}

void ZNScriptNode::updateOwnTimeCode()
{
    // Nothing is computed here: the time codes are worked out when read, and the announcements
    // make observers read them again.
    announce(QStringLiteral("startTimeCode"));
    announce(QStringLiteral("durationTimeCode"));
    announce(QStringLiteral("endTimeCode"));
}

void ZNScriptNode::pullWithRatio(double ratio)
{
    // A ratio of exactly 1 would change nothing, so the whole subtree is skipped. Otherwise each
    // node is scaled by its own multiply, which does nothing in this class, before its children
    // are.
    if (ratio == 1.0)
        return;
    multiply(ratio);
    for (ZNScriptNode* c : child())
        c->pullWithRatio(ratio);
}

void ZNScriptNode::rearrangeChildOrderValues()
{
    // This class has no stored order to rewrite and only passes the call down.
    for (ZNScriptNode* c : child())
        c->rearrangeChildOrderValues();
}

// --------------------------------------------------------------- dictionaries

QVariantMap ZNScriptNode::dictionaryRepresentationForCopy() const
{
    QVariantMap out;
    // An absent note or name leaves its key out, which keeps it apart from an empty one when the
    // dictionary is read back.
    if (const auto n = note())
        out.insert(QStringLiteral("note"), *n);
    if (const auto n = name())
        out.insert(QStringLiteral("name"), *n);
    return out;
}

void ZNScriptNode::fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary)
{
    // A missing key clears the attribute instead of leaving the old value, so a node filled from a
    // copy ends up with the same note and name, absent ones included.
    const QVariant n = dictionary.value(QStringLiteral("note"));
    setNote(n.isValid() ? std::optional<QByteArray>(n.toByteArray()) : std::nullopt);
    const QVariant t = dictionary.value(QStringLiteral("name"));
    setName(t.isValid() ? std::optional<QString>(t.toString()) : std::nullopt);
}

QVariantMap ZNScriptNode::intermediateDataInDictionary() const
{
    QVariantMap out;
    out.insert(QStringLiteral("createdAt"), znSecondsSince1970(createdAt()));
    out.insert(QStringLiteral("name"), name().value_or(QString()));
    // Exported as plain characters, so the note's fonts and colours do not go along; an unreadable
    // note becomes an empty text.
    out.insert(QStringLiteral("note"), noteString());
    out.insert(QStringLiteral("show"), show().value_or(false));
    out.insert(QStringLiteral("uuid"), uuid().value_or(QString()));
    out.insert(QStringLiteral("modifiedAfterSync"), modifiedAfterSync().value_or(false));
    const auto children = sortedChildList();
    // Leaves get no "children" key at all. Each child writes its own dictionary through the
    // virtual method, so derived classes can add to theirs.
    if (!children.empty()) {
        QVariantList list;
        for (const ZNScriptNode* c : children)
            list.append(c->intermediateDataInDictionary());
        out.insert(QStringLiteral("children"), list);
    }
    return out;
}

const QStringList& ZNScriptNode::localisedPossibleScreenPositions()
{
    // Translated once, on the first call: translators must be installed by then, and a later
    // change of language does not alter the list.
    static const QStringList positions{QStringLiteral("-"), QCoreApplication::translate("ZNScriptNode", "Top"),
                                       QCoreApplication::translate("ZNScriptNode", "Bottom"),
                                       QCoreApplication::translate("ZNScriptNode", "Left"),
                                       QCoreApplication::translate("ZNScriptNode", "Right")};
    return positions;
}

// --------------------------------------------------------------- lifecycle

void ZNScriptNode::awakeFromInsert()
{
    setShow(true);
    setUuid(uuidString());
    setCreatedAt(appClock().currentDateTimeUtc());
}

void ZNScriptNode::awakeFromFetch()
{
    // Only a missing value is filled in; a stored false stays, so hidden nodes remain hidden.
    if (!show())
        setShow(true);
    if (!project()) {
        qCWarning(lcModels, "No Project With this line?");
        // If the context has no project either, the node stays without one and waking goes on.
        if (ZNProject* p = ZNProject::projectInManagedObjectContext(context()))
            setProject(p);
    }
    refreshOwnNoteTextColour();
    // The subclasses' own awake hooks write next: a hold would make each write copy the values.
    m_noteSettledWith = {};
    refreshCounts(ChildWalk::None);
    updateOwnTimeCode();
}

void ZNScriptNode::takeCachesFrom(const ZNScriptNode& original)
{
    // The source the letters were counted from is not taken over, so a fresh copy counts its
    // letters anew at its first refresh.
    m_numberOfWords = original.m_numberOfWords;
    m_numberOfLetters = original.m_numberOfLetters;
    m_visibleText = original.m_visibleText;
}

void ZNScriptNode::willTurnIntoFault()
{
    // Releases what can be rebuilt, including the held values, which would otherwise stay in
    // memory after the node has let go of them. The two counts remain.
    m_visibleText.reset();
    m_noteSettledWith = {};
    m_standardNote.clear();
}

void ZNScriptNode::didChangeValue(const QString& key)
{
    // Whatever changed the text (an edit, an undo, a merge), the visible text and the letters
    // counted from it must follow; the node above may show this text too (a filmed line shows
    // its default line's). Dropped before observers hear of the change, so they read the new one.
    if (key == Name.name()) {
        // Only the visible texts are dropped. The letter count needs no reset, since the next
        // refresh compares the new text with the one it was counted from and sees the difference.
        m_visibleText.reset();
        if (ZNScriptNode* above = parent())
            above->m_visibleText.reset();
    }
    ManagedObject::didChangeValue(key);
}

} // namespace zn
