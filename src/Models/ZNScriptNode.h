#pragma once

#include "Common/MarkDown/ZNStyledText.h"
#include "Models/ZNIntermediateDataExportable.h"
#include "Platform/ObjectGraph/ObjectContext.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace zn {

class ZNProject;
class ZNScene;

// The abstract node of the script tree: scenes at the root, filmed lines under a scene and
// spoken lines under a filmed line. The display properties below are what the script editor's
// outline reads on every row without knowing its kind; the derived entities answer differently
// where they differ.
class ZNScriptNode : public ManagedObject, public ZNIntermediateDataExportable {
public:
    static inline const Attribute<QString> Name{"name"};
    static inline const Attribute<QByteArray> Note{"note"}; // an archived styled text (ZNNoteArchive)
    static inline const Attribute<QString> Uuid{"uuid"};
    static inline const Attribute<bool> Show{"show"};
    static inline const Attribute<bool> FilteredIn{"filteredIn"};
    static inline const Attribute<QDateTime> CreatedAt{"createdAt"};
    static inline const Attribute<bool> ModifiedAfterSync{"modifiedAfterSync"};
    static inline const ToOne<ZNScriptNode> Parent{"parent"};
    static inline const ToMany<ZNScriptNode> Child{"child"};
    static inline const ToOne<ZNProject> Project{"project"};

    std::optional<QString> name() const { return get(Name); }
    void setName(std::optional<QString> v) { set(Name, v); }
    std::optional<QByteArray> note() const { return get(Note); }
    void setNote(std::optional<QByteArray> v) { set(Note, v); }
    std::optional<QString> uuid() const { return get(Uuid); }
    void setUuid(std::optional<QString> v) { set(Uuid, v); }
    std::optional<bool> show() const { return get(Show); }
    void setShow(std::optional<bool> v) { set(Show, v); }
    std::optional<bool> filteredIn() const { return get(FilteredIn); }
    void setFilteredIn(std::optional<bool> v) { set(FilteredIn, v); }
    std::optional<QDateTime> createdAt() const { return get(CreatedAt); }
    void setCreatedAt(std::optional<QDateTime> v) { set(CreatedAt, v); }
    std::optional<bool> modifiedAfterSync() const { return get(ModifiedAfterSync); }
    void setModifiedAfterSync(std::optional<bool> v) { set(ModifiedAfterSync, v); }

    ZNScriptNode* parent() const { return get(Parent); }
    void setParent(ZNScriptNode* node) { set(Parent, node); }
    std::vector<ZNScriptNode*> child() const { return get(Child); }
    void addChild(ZNScriptNode* node) { add(Child, node); }
    void removeChild(ZNScriptNode* node) { remove(Child, node); }
    ZNProject* project() const;
    void setProject(ZNProject* project);

    // --- display properties (base answers)
    virtual bool isScene() const { return false; }
    // How many word objects the node holds; nothing for nodes that hold no words.
    virtual std::optional<quint64> wordObjectCount() const { return std::nullopt; }
    virtual bool canEditScriptText() const { return false; }
    virtual bool canEditSecondaryScriptText() const { return false; }
    virtual bool canEditStartTime() const { return false; }
    virtual bool canEditEndTime() const { return false; }
    virtual bool canEditDurationTime() const { return false; }
    virtual bool canEditCue() const { return false; }
    virtual bool canEditNote() const { return true; }
    virtual bool canEditOnScreenNote() const { return true; }
    virtual bool canChangeCharacter() const { return false; }
    virtual bool showCharacterSelector() const { return false; }
    virtual bool canBeDone() const { return true; }
    virtual bool showOnScreenCommentsTextField() const { return false; }
    virtual bool hasOnScreenComments() const { return false; }
    virtual bool commentsLengthWithinLimit() const { return true; }
    virtual bool showAnchorStartLine() const { return false; }
    virtual bool showCueNumber() const { return false; }
    virtual bool showNumberOfLetters() const { return false; }
    virtual bool showOnOffScreen() const { return false; }
    virtual bool isForcedNarrative() const { return false; }
    virtual bool isSceneDone() const { return false; }
    virtual void setIsSceneDone(bool) { }
    // The generic order of the tree: 0 here, a start time for scenes and spoken lines.
    virtual std::optional<double> order() const { return 0.0; }
    virtual void setOrder(std::optional<double>) { }
    virtual qint64 indexOfScreenPosition() const { return 0; }
    virtual void setIndexOfScreenPosition(qint64) { }
    virtual std::optional<QString> cueNumberForDisplay() const { return std::nullopt; }
    virtual void setCueNumberForDisplay(const std::optional<QString>&) { }
    virtual QString secondaryScriptText() const { return QString(); }
    virtual void setSecondaryScriptText(const QString&) { }
    virtual QString secondaryNonMarkdownVisibleText() const { return QString(); }
    virtual std::optional<ZNStyledText> secondaryVisibleText() const { return std::nullopt; }
    virtual void setSecondaryVisibleText(const ZNStyledText&) { }
    virtual QString startTimeCode() const;
    virtual void setStartTimeCode(const QString&) { }
    virtual QString durationTimeCode() const;
    virtual void setDurationTimeCode(const QString&) { }
    virtual QString endTimeCode() const;
    virtual void setEndTimeCode(const QString&) { }
    virtual QColor scriptTextColor() const;
    virtual QColor onScreenNoteColor() const;
    virtual ZNTextFont font() const;
    virtual ZNTextFont boldFont() const;
    virtual QString toolTip() const { return scriptText(); }
    virtual QString onScreenNoteToolTip() const;

    // --- text
    virtual QString scriptText() const;
    virtual void setScriptText(const QString& text);
    // Cached; generated from scriptText through the mark-up ("*" for an empty text).
    ZNStyledText visibleText();
    // The cache alone, and what generating it from a script text gives (on any thread).
    const std::optional<ZNStyledText>& cachedVisibleText() const { return m_visibleText; }
    static ZNStyledText visibleTextFrom(const QString& scriptText);
    // Stores the plain characters as scriptText and regenerates the visible text; observers of
    // visibleText hear of it on the next turn of the main run loop.
    virtual void setVisibleText(const ZNStyledText& text);
    void setVisibleText(const QString& text) { setVisibleText(ZNStyledText(text)); }
    virtual void invalidateVisibleText();
    void requestUpdateVisibleText();
    virtual QString nonMarkdownVisibleText() const;
    QString exportScriptText() const;
    // The same with the defaults read once for many nodes: whether exports keep the mark-up.
    static bool exportsMarkup();
    QString exportScriptText(bool keepMarkup) const;
    QString secondaryExportScriptText() const;

    // --- tree
    virtual std::vector<ZNScriptNode*> sortedChildList() const;
    virtual std::vector<ZNScriptNode*> displayChild() const;
    virtual void setDisplayChild(const std::vector<ZNScriptNode*>& children);
    ZNScriptNode* topNode();
    ZNScene* scene();
    template <typename T> T* findElementOfClassInParents()
    {
        for (ZNScriptNode* n = this; n; n = n->parent())
            if (auto* t = dynamic_cast<T*>(n))
                return t;
        return nullptr;
    }

    // --- note
    virtual std::optional<ZNStyledText> noteForTextField() const;
    virtual void setNoteForTextField(const std::optional<ZNStyledText>& note);
    QString noteString() const;
    // The plain text of a note as stored, for readers holding a copy of its bytes.
    static QString noteString(const std::optional<QByteArray>& archived);
    bool hasComments() const;
    void refreshNoteTextColour();

    // --- done state
    virtual bool isDone() const;
    virtual void setIsDone(bool done);
    virtual void refreshIsDone();

    // --- counts (cached; refreshNumberOfWordsLetters recomputes them)
    virtual quint64 numberOfWords() const { return m_numberOfWords; }
    virtual quint64 numberOfLetters() const { return m_numberOfLetters; }
    virtual void refreshNumberOfWordsLetters();
    // The node's own counts from its children's as they stand (they were refreshed already).
    void refreshOwnNumberOfWordsLetters() { refreshCounts(ChildWalk::None); }
    // refreshNumberOfWordsLetters, forceUpdateTimeCode and refreshNoteTextColour over the
    // subtree in one walk, with the same results: each node is visited once, not three times.
    void refreshCountsTimeCodesAndNoteColour();

    // --- timing over the tree: the node's subtree, children first
    void forceUpdateTimeCode();
    void pullWithRatio(double ratio);
    virtual void multiply(double) { }
    virtual void rearrangeChildOrderValues();
    virtual void updateFilteredIn() { }

    // --- dictionaries
    virtual QVariantMap dictionaryRepresentationForCopy() const;
    virtual void fillAttributesFromDictionaryRepresentation(const QVariantMap& dictionary);
    QVariantMap intermediateDataInDictionary() const override;

    // "-", "Top", "Bottom", "Left", "Right".
    static const QStringList& localisedPossibleScreenPositions();

    void didChangeValue(const QString& key) override;

protected:
    void awakeFromInsert() override;
    // Children wake before their parents (spoken lines, filmed lines, then scenes), so each node
    // refreshes only what is its own.
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    // This node's time codes alone; forceUpdateTimeCode runs it over the subtree.
    virtual void updateOwnTimeCode();
    // For awakeFromCopy: the counts and visible text the original worked out.
    void takeCachesFrom(const ZNScriptNode& original);

private:
    void generateVisibleText();
    void refreshOwnNoteTextColour();
    enum class ChildWalk : quint8 { None, Counts, Everything };
    // The node's counts; the children get what the walk says in between (Everything: counts
    // and time codes, the nodes added to walked), before the letters' change is announced (a
    // scene's letters are its lines').
    void refreshCounts(ChildWalk children, std::vector<ZNScriptNode*>* walked = nullptr);
    // The walk of refreshCountsTimeCodesAndNoteColour without the notes: the nodes it passed.
    void refreshCountsAndTimeCodes(std::vector<ZNScriptNode*>& walked);

    quint64 m_numberOfWords = 0;
    quint64 m_numberOfLetters = 0;
    // What m_numberOfLetters was counted from: a full refresh recounts every line, and most
    // texts have not changed since.
    enum class LettersSource : quint8 { None, VisibleText, TextWithMarkdown, TextWithoutMarkdown };
    QString m_lettersCountedFrom;
    LettersSource m_lettersSource = LettersSource::None;
    std::optional<ZNStyledText> m_visibleText;
    // The values the note was last found needing no recolouring with, held so that no other
    // values can take their place: while the node still has them, the note has not changed.
    detail::AttributeValues m_noteSettledWith;
    // The note's bytes last found in the standard colour: the very same bytes need no reading.
    QByteArray m_standardNote;
};

// Case-insensitive uuid lookup shared by the script-node entities (scenes, filmed and spoken
// lines): the first object of T in the context whose uuid equals text ignoring letter case.
template <typename T> T* znScriptNodeWithUUID(const QString& uuid, ObjectContext* context)
{
    if (!context || uuid.isEmpty())
        return nullptr;
    const auto found = context->fetch<T>(
        [&uuid](const T& o) { return o.uuid() && o.uuid()->compare(uuid, Qt::CaseInsensitive) == 0; }, {}, 1);
    return found.empty() ? nullptr : found.front();
}

} // namespace zn
