// Copying, cutting and pasting filmed lines through the clipboard.

#include "Common/MarkDown/ZNMarkDownHelper.h"
#include "Document/Document.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSceneCharacterOption.h"
#include "Models/ZNSpokenLine.h"
#include "ScriptEditor/Paste/ZNStringPasteHelper.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNFilmedLineClipboard.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace zn {

using namespace scriptedit;

namespace {

const QMimeData* clipboardData()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

QString lineType()
{
    return QString::fromLatin1(kZNFilmedLineClipboardType);
}

} // namespace

// A selected scene rules out copying, even when lines are selected beside it.
bool ZNScriptEditController::canCopy() const
{
    const std::vector<ManagedObject*> selected = selectedObjects();
    return !ofKind<ZNFilmedLine>(selected).empty() && ofKind<ZNScene>(selected).empty();
}

// Gives nullopt when the selection cannot be copied. The returned lines say what was selected, not
// that the clipboard took them: they come back even without a clipboard, which is why cut reads
// the clipboard again before it deletes.
std::optional<std::vector<ZNFilmedLine*>> ZNScriptEditController::copySelectedFilmedLines()
{
    if (!canCopy())
        return std::nullopt;
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    QVariantList dictionaries;
    for (const ZNFilmedLine* line : lines)
        dictionaries.append(line->dictionaryRepresentationForCopy());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        qCWarning(lcScriptEditor, "Failed to copy filmedlines to pasteboard!");
        return lines;
    }
    auto* data = new QMimeData;
    data->setData(lineType(), znEncodeFilmedLines(dictionaries));
    // The clipboard takes ownership of the data object, so it is not deleted here.
    clipboard->setMimeData(data);
    return lines;
}

void ZNScriptEditController::cut()
{
    const std::vector<ZNFilmedLine*> lines = ofKind<ZNFilmedLine>(selectedObjects());
    if (lines.empty() || !copySelectedFilmedLines())
        return;
    // The lines go only once the clipboard holds them: a refused copy would lose them.
    const QMimeData* held = clipboardData();
    // Three things are tested: the clipboard has data, it is in the line format, and it decodes
    // again. If one fails, the lines stay in the script.
    if (!held || !held->hasFormat(lineType()) || !znDecodeFilmedLines(held->data(lineType()))) {
        qCWarning(lcScriptEditor, "Failed to copy filmedlines to pasteboard! Nothing cut.");
        return;
    }
    {
        // One group around the loop lets a single undo bring back all the cut lines. A line that
        // cannot be deleted is logged and the rest still go.
        UndoGroup group(context());
        for (ZNFilmedLine* line : lines) {
            ZNError error;
            if (!line->isDeleted() && !context()->deleteObject(line, &error))
                qCWarning(lcScriptEditor) << "Cannot delete the line:" << error.message;
        }
    }
    updateChangesToAllUI();
}

// Copied lines take precedence over text, as in paste. When the line format is there but is
// damaged or holds an empty list, the answer is no, even if the clipboard has usable text as well.
bool ZNScriptEditController::canPaste()
{
    if (!currentScene())
        return false;
    const QMimeData* data = clipboardData();
    if (!data)
        return false;
    if (data->hasFormat(lineType())) {
        const Expected<QVariantList> lines = znDecodeFilmedLines(data->data(lineType()));
        if (!lines || lines->isEmpty()) {
            qCWarning(lcScriptEditor) << "Copied lines not pasted:"
                                      << (lines ? QStringLiteral("none") : lines.error().message);
            return false;
        }
        return true;
    }
    if (data->hasText()) {
        ZNProject* p = project();
        // Without a character filter the text is accepted unparsed; only the filtered case pays
        // for splitting it into rows.
        if (!p || !p->isCharacterFilteringActive())
            return true;
        // Under a character filter only dialogue rows: every line goes to the one character.
        ZNPasteRows rows;
        ZNError error;
        if (!m_stringPasteHelper->canPasteString(data->text(), &rows, &error)) {
            qCWarning(lcScriptEditor) << "Text not pasted:" << error.message;
            return false;
        }
        // A row with one column is dialogue alone. A single row of two columns, such as a name and
        // its dialogue, is enough to refuse the whole text.
        return std::all_of(rows.begin(), rows.end(), [](const QStringList& row) { return row.size() == 1; });
    }
    return false;
}

// Does not ask canPaste itself. With no line data and no text nothing is inserted, and the
// selection stays as it was.
void ZNScriptEditController::paste()
{
    const QMimeData* data = clipboardData();
    if (!data)
        return;
    std::vector<ZNFilmedLine*> pasted;
    {
        UndoGroup group(context(), tr("Paste"));
        if (data->hasFormat(lineType())) {
            pasted = pasteFilmedLines();
        } else {
            // Rich text on this platform is HTML; its styles become the script mark-up.
            QString text =
                data->hasHtml() ? ZNMarkDownHelper::sharedHelper().htmlStringToMarkdown(data->html()) : QString();
            // HTML can convert to nothing but blanks, for instance when it holds only an image.
            // The plain text is used then.
            if (text.trimmed().isEmpty())
                text = data->text();
            if (!text.isEmpty())
                pasted = pasteFromString(text);
        }
    }
    updateChangesToAllUI();
    if (pasted.empty())
        return; // a refused paste keeps the selection
    std::vector<ManagedObject*> nodes(pasted.begin(), pasted.end());
    // The selection waits for the event loop to come round, and nodes is captured by value to last
    // until then. Lines deleted in the meantime, by an undo for example, are left out.
    m_selectPasted.schedule(0, [this, nodes] {
        std::vector<ManagedObject*> alive;
        for (ManagedObject* o : nodes)
            if (!o->isDeleted())
                alive.push_back(o);
        selectScriptNodes(alive);
    });
}

// Rebuilds the copied lines in the current scene, moved so that they start near the playhead and
// keep their distances from one another, unless audio alignment places them. Returns an empty list
// when there is no scene or the data cannot be read. It opens no undo group of its own; paste
// wraps it in one.
std::vector<ZNFilmedLine*> ZNScriptEditController::pasteFilmedLines()
{
    ZNScene* scene = currentScene();
    ObjectContext* c = context();
    if (!scene || !c) {
        qCDebug(lcScriptEditor, "No scene. Paste failed");
        return {};
    }
    const QMimeData* data = clipboardData();
    if (!data || !data->hasFormat(lineType()))
        return {};
    const Expected<QVariantList> items = znDecodeFilmedLines(data->data(lineType()));
    if (!items) {
        qCWarning(lcScriptEditor) << "Copied lines not pasted:" << items.error().message;
        return {};
    }
    const double head = timeline().currentTime();
    double least = 0.0;
    for (qsizetype i = 0; i < items->size(); ++i) {
        const double s = items->at(i).toMap().value(QStringLiteral("start")).toDouble();
        // The first item seeds the minimum. Starting from 0.0 instead would leave least at 0 for
        // lines that all start later.
        least = i == 0 ? s : std::min(least, s);
    }
    std::vector<ZNLanguage*> languages = c->fetch<ZNLanguage>({}, {SortDescriptor::by(ZNLanguage::Name)});
    if (languages.empty())
        if (ZNLanguage* fallback = ZNLanguage::currentDefaultLanguageInContext(c))
            languages.push_back(fallback);
    const bool align = shouldAutomaticAlignNewLineWithAudioBlock();
    // With the playhead at 10 and copied starts of 4 and 6, least is 4 and offset is 6, so the
    // lines land at 10 and 12.
    double offset = head - least;
    double cursor = head;
    bool entriesMade = false;
    std::vector<ZNFilmedLine*> pasted;
    for (qsizetype i = 0; i < items->size(); ++i) {
        const QVariantMap item = items->at(i).toMap();
        auto* line = c->insert<ZNFilmedLine>();
        line->setProject(scene->project());
        line->setParent(scene);
        line->fillAttributesFromDictionaryRepresentation(item);
        line->setShow(true);
        // Only the first line corrects the offset, but the change holds for the lines after it
        // too. With a startOffset of 0.5 the offset above drops from 6 to 5.5, giving 9.5 and
        // 11.5. The spoken line is read after the fill, which sets the line up from the copied
        // item.
        if (i == 0)
            if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
                offset -= spoken->startOffset().value_or(0.0);
        double blockStart = 0.0;
        double blockDuration = 0.0;
        // cursor starts at the playhead and moves to the end of each aligned line, so the next
        // line looks for a later block. When no block is found the line falls back to its shifted
        // start and cursor stays put.
        const bool aligned = align && timeline().nextAudioBlockAfter(cursor, &blockStart, &blockDuration);
        line->setStart(aligned ? blockStart : item.value(QStringLiteral("start")).toDouble() + offset);
        // A scene needs an entry for each character speaking in it. The check runs for each line,
        // so several lines of one character make one entry.
        if (ZNCharacter* character = line->character();
            character && !scene->containsCharacterOptionForCharacter(character)) {
            auto* option = c->insert<ZNSceneCharacterOption>();
            option->setScene(scene);
            option->setCharacter(character);
            entriesMade = true;
        }
        line->updateSpokenLinesWithLanguageList(languages);
        if (aligned) {
            line->setDurationTime(blockDuration);
            cursor = line->end();
        }
        pasted.push_back(line);
    }
    // Languages the source had and this project lacks.
    for (ZNFilmedLine* line : pasted)
        for (ZNSpokenLine* spoken : line->spokenLines())
            if (!spoken->language()) {
                ZNError error;
                if (!c->deleteObject(spoken, &error))
                    qCWarning(lcScriptEditor) << "Cannot drop a spoken line:" << error.message;
            }
    // The inserts and deletes above are processed before the scene and project reload their lists.
    c->processPendingChanges();
    if (entriesMade)
        scene->reloadCharacters();
    if (ZNProject* p = project())
        p->reloadFilmedLines();
    requestLineNumbering();
    ZNCharacter::refreshNumberOfScriptLinesInfoForAllCharactersInContext(c);
    return pasted;
}

} // namespace zn
