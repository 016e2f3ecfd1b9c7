// The outline's context menu, its detail popovers and the transcription of lines.

#include "Document/Document.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNOutlineView.h"
#include "MainWindow/ZNShellDocument.h"
#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNProject.h"
#include "Models/ZNProjectSetting.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/AlertService.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Platform/ObjectGraph/ZNUndoStep.h"
#include "ScriptEditor/Outline/ZNScriptDetailEditPopoverView.h"
#include "ScriptEditor/Outline/ZNScriptEditorViewController.h"
#include "ScriptEditor/Outline/ZNScriptOutlineColumns.h"
#include "ScriptEditor/Outline/ZNScriptOutlineDelegate.h"
#include "ScriptEditor/Outline/ZNTranscriptionService.h"
#include "ScriptEditor/Pickers/OTColourTag.h"
#include "ScriptEditor/Pickers/OTColourTagMenuItemView.h"
#include "ScriptEditor/Pickers/ZNSceneDetailEditPopoverView.h"
#include "ScriptEditor/ScriptEditorLog.h"
#include "ScriptEditor/ZNScriptEditNotifications.h"
#include "ScriptEditor/ZNScriptEditSupport.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace zn {

namespace {

// Tells whether a line already has text that a transcription could overwrite. Blank text and the
// placeholder for an empty line both count as no text.
bool filled(const QString& text)
{
    return !text.trimmed().isEmpty() && text != kZNEmptyLinePlaceholder;
}

} // namespace

// Line height times the number of lines, 8 when none is set, plus 10. The absolute value accepts a
// descent given as a negative number. Ascent 12, descent 3 and leading 1 with no line count give
// 16 * 8 + 10 = 138.
double znPopoverTextHeight(double ascent, double descent, double leading, std::optional<qint64> lines)
{
    return (ascent + std::abs(descent) + leading) * double(lines.value_or(8)) + 10.0;
}

// The setting is a factor of 500, not a width: 1.5 gives 750. Without a setting the width is 600,
// the same as a factor of 1.2.
double znPopoverTextWidth(std::optional<double> factor)
{
    return factor ? *factor * 500.0 : 600.0;
}

// --- the menu

void ZNScriptEditorViewController::buildContextMenu()
{
    // The object names given below are more than labels: contextMenuItemEnabled compares them to
    // choose its rule. A name changed here must be changed there as well, or the item falls
    // through to the final rule and is enabled whenever there is a controller.
    m_contextMenu = new QMenu(m_outline);
    m_contextMenu->setObjectName(QStringLiteral("scriptContextMenu"));
    // Commands that change the rows end an edit first; those that may rebuild the rows run on
    // the next turn, after the edit is in the model.
    auto add = [this](const QString& name, const QString& title, std::function<void()> fn, bool deferred = false) {
        QAction* a = m_contextMenu->addAction(title);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, [this, fn = std::move(fn), deferred] {
            // Must be read before commitEditing(), which ends the edit this asks about. If nothing
            // was being edited, even a deferred command runs at once.
            const bool editing = isEditing();
            commitEditing();
            if (deferred && editing)
                QTimer::singleShot(0, this, fn);
            else
                fn();
        });
        return a;
    };
    // Looks at the clicked row when a command runs, not when the menu is built. It gives null for
    // a scene row, so the commands that use it test the result.
    auto clickedLine = [this] { return dynamic_cast<ZNFilmedLine*>(ZNScriptNodeTreeModel::nodeAt(m_clicked)); };
    add(QStringLiteral("doneMenuItem"), tr("Done"), [this] { doneClickedLines(true); });
    add(QStringLiteral("undoneMenuItem"), tr("Undone"), [this] { doneClickedLines(false); });
    m_contextMenu->addSeparator();
    auto* tags = new OTColourTagMenuAction(m_contextMenu);
    tags->setObjectName(QStringLiteral("colourTagMenuItem"));
    m_colourTagItem = tags;
    connect(tags, &QAction::triggered, this, [this, tags] {
        // The column of the click chooses the language: in the secondary column the tag goes to
        // the secondary spoken line, elsewhere to the default one.
        const bool secondary = m_clicked.isValid() && m_clicked.column() == int(ZNOutlineColumn::Secondary);
        applyColourTag(tags->indexOfSelectedColourTag(), secondary);
    });
    m_contextMenu->addAction(tags);
    m_contextMenu->addSeparator()->setObjectName(QStringLiteral("transcribeUpperSplitter"));
    add(QStringLiteral("transcribeMenuItem"), tr("Transcript Selected Lines…"), [this] { transcriptClickedLines(); });
    m_contextMenu->addSeparator();
    add(
        QStringLiteral("splitLineMenuItem"), tr("Split Line"),
        [this, clickedLine] {
            if (ZNFilmedLine* line = clickedLine(); line && m_controller)
                m_controller->startSplitSelectedLineModeFor(line);
            else
                qCDebug(lcScriptEditor) << "not a filmed line to split?";
        },
        true);
    add(
        QStringLiteral("splitSceneMenuItem"), tr("Split Scene Before Line…"),
        [this, clickedLine] {
            if (ZNFilmedLine* line = clickedLine(); line && m_controller)
                m_controller->splitSceneFrom(line);
        },
        true);
    add(
        QStringLiteral("deleteMenuItem"), tr("Delete"),
        [this] {
            const std::vector<ManagedObject*> items = clickedItems();
            if (m_controller && !items.empty())
                m_controller->deleteNodes(items);
        },
        true);
    m_contextMenu->addSeparator();
    add(
        QStringLiteral("spotStartMenuItem"), tr("Spot Line Start"),
        [this, clickedLine] {
            if (ZNFilmedLine* line = clickedLine(); line && m_controller)
                m_controller->spotStartFilmedLine(line);
        },
        true);
    add(
        QStringLiteral("spotEndMenuItem"), tr("Spot Line End"),
        [this, clickedLine] {
            if (ZNFilmedLine* line = clickedLine(); line && m_controller)
                m_controller->spotEndFilmedLine(line);
        },
        true);
    // Both word time commands share this function, which touches the default-language spoken line
    // of each clicked filmed line and skips lines without one. Without a controller clickedItems()
    // is empty, so the null context comes with nothing to change.
    auto resetWords = [this](bool byLength) {
        {
            // The inner block ends the undo step before the timeline is told to reload, so the
            // reload stays outside the step.
            ZNUndoStep step(m_controller ? m_controller->context() : nullptr, tr("Word Times"));
            for (ZNFilmedLine* line : scriptedit::ofKind<ZNFilmedLine>(clickedItems()))
                if (ZNSpokenLine* spoken = line->currentlyDefaultSpokenLine())
                    byLength ? spoken->resetWordTimesByWordLength() : spoken->resetWordTimesEvenly();
        }
        postReloadTimeline();
    };
    // The function is captured by copy, as the menu items outlive the call that builds the menu.
    add(QStringLiteral("resetWordTimesByLengthMenuItem"), tr("Word Times by Word Length"),
        [resetWords] { resetWords(true); });
    add(QStringLiteral("resetWordTimesEvenlyMenuItem"), tr("Even Word Times"), [resetWords] { resetWords(false); });
    m_contextMenu->addSeparator();
    add(QStringLiteral("mergeScenesMenuItem"), tr("Merge Scenes…"), [this] {
        if (m_controller)
            m_controller->mergeSelectedScenes();
    });
    add(QStringLiteral("mergeLinesMenuItem"), tr("Merge Lines"), [this] {
        const std::vector<ZNFilmedLine*> lines = scriptedit::ofKind<ZNFilmedLine>(clickedItems());
        if (!m_controller || lines.empty())
            return;
        // Several lines are merged as they are. A single line is merged with the next line of the
        // same character, and if there is none the command does nothing but log.
        if (lines.size() > 1) {
            m_controller->mergeLines(lines);
            return;
        }
        if (ZNFilmedLine* next = lines.front()->nextLineOfSameCharacter())
            m_controller->mergeLines({lines.front(), next});
        else
            qCDebug(lcScriptEditor) << "No next line to merge!";
    });
    m_contextMenu->addSeparator();
    add(QStringLiteral("expandAllScenesMenuItem"), tr("Expand All Scenes"), [this] { expandAllScenes(); });
    add(QStringLiteral("collapseAllScenesMenuItem"), tr("Collapse All Scenes"), [this] { collapseAllScenes(); });
    m_contextMenu->addSeparator();
    add(QStringLiteral("cutMenuItem"), tr("Cut"), [this] {
        if (m_controller)
            m_controller->cut();
    });
    add(QStringLiteral("copyMenuItem"), tr("Copy"), [this] {
        if (m_controller)
            m_controller->copySelectedFilmedLines();
    });
    add(QStringLiteral("pasteMenuItem"), tr("Paste"), [this] {
        if (m_controller)
            m_controller->paste();
    });
    // The items are checked again each time the menu opens, because the selection or the clipboard
    // may have changed since the click was recorded.
    connect(m_contextMenu, &QMenu::aboutToShow, this, [this] { validateContextMenu(); });
}

bool ZNScriptEditorViewController::isEditing() const
{
    QWidget* focus = QApplication::focusWidget();
    // A cell editor is a child widget of the outline that holds the focus; focus on the outline
    // itself is plain navigation. The popovers have the outline as parent too, but they are
    // windows of their own, and isAncestorOf() does not look across windows, so typing in one does
    // not count.
    return m_outline && focus && focus != m_outline && m_outline->isAncestorOf(focus);
}

void ZNScriptEditorViewController::prepareContextMenu(const QModelIndex& clicked)
{
    // The index is stored first because the rules that validateContextMenu() applies read it. An
    // invalid index is stored as well, so that an earlier click does not linger.
    m_clicked = clicked.isValid() ? clicked : QModelIndex();
    validateContextMenu();
}

bool ZNScriptEditorViewController::contextMenuItemEnabled(const QString& name) const
{
    // Decides by the item's object name. The rules above the controller check need no check of
    // their own for counts of items, since clickedItems() is empty without a controller.
    const std::vector<ManagedObject*> items = clickedItems();
    const std::vector<ZNFilmedLine*> lines = scriptedit::ofKind<ZNFilmedLine>(items);
    ZNScriptNode* clicked = ZNScriptNodeTreeModel::nodeAt(m_clicked);
    // Both counts are needed: a scene and a line selected together give one line but two items,
    // and commands that work on one line stay disabled.
    const bool singleLine = items.size() == 1 && lines.size() == 1;
    const int column = m_clicked.isValid() ? m_clicked.column() : -1;
    // A scene carries a single tag and not one per language, so it can be tagged from the script
    // column but not from the secondary one. applyColourTag keeps to the same rule.
    if (name == QLatin1String("colourTagMenuItem"))
        return clicked && (column == int(ZNOutlineColumn::Script) ||
                           (column == int(ZNOutlineColumn::Secondary) && !clicked->isScene()));
    if (name == QLatin1String("transcribeMenuItem")) {
        auto* line = dynamic_cast<ZNFilmedLine*>(clicked);
        if (clicked && !line)
            qCDebug(lcScriptEditor) << "object =" << clicked;
        // Transcription goes from one spoken line to another, so the clicked line needs at least
        // two. The secondary column must be visible too.
        return line && line->spokenLines().size() >= 2 && !isColumnHidden(ZNOutlineColumn::Secondary);
    }
    if (name == QLatin1String("splitLineMenuItem") || name == QLatin1String("splitSceneMenuItem") ||
        name == QLatin1String("spotStartMenuItem") || name == QLatin1String("spotEndMenuItem"))
        return singleLine;
    // One line among the items is enough, even when scenes are selected with it; doneClickedLines
    // then asks before it goes on.
    if (name == QLatin1String("resetWordTimesByLengthMenuItem") ||
        name == QLatin1String("resetWordTimesEvenlyMenuItem") || name == QLatin1String("doneMenuItem") ||
        name == QLatin1String("undoneMenuItem"))
        return !lines.empty();
    if (!m_controller)
        return false;
    // The merge command takes the scenes from the controller, not from the click. The item is
    // therefore enabled only if the clicked scene is one of those that would be merged.
    if (name == QLatin1String("mergeScenesMenuItem")) {
        const std::optional<std::vector<ZNScene*>> scenes =
            m_controller->canMergeScenes() ? m_controller->scenesToMerge() : std::nullopt;
        return scenes && std::find(scenes->begin(), scenes->end(), clicked) != scenes->end();
    }
    if (name == QLatin1String("mergeLinesMenuItem"))
        return m_controller->canMergeLines(items);
    if (name == QLatin1String("deleteMenuItem"))
        return !items.empty() && ZNScriptEditController::canDeleteNodes(items);
    if (name == QLatin1String("cutMenuItem"))
        return m_controller->canCut();
    if (name == QLatin1String("copyMenuItem"))
        return m_controller->canCopy();
    if (name == QLatin1String("pasteMenuItem"))
        return m_controller->canPaste();
    // Reached by names without a rule of their own, such as expanding and collapsing the scenes.
    return true;
}

void ZNScriptEditorViewController::validateContextMenu()
{
    if (!m_contextMenu)
        return;
    for (QAction* a : m_contextMenu->actions())
        if (!a->isSeparator())
            a->setEnabled(contextMenuItemEnabled(a->objectName()));
}

void ZNScriptEditorViewController::showContextMenuAt(const QPoint& viewportPoint)
{
    // The point is in viewport coordinates, as indexAt() expects, and is mapped from the same
    // viewport for the popup. A click below the last row hits no index and opens no menu.
    const QModelIndex index = m_outline->indexAt(viewportPoint);
    if (!index.isValid())
        return;
    // A right-click leaves the selection as it is.
    prepareContextMenu(index);
    m_contextMenu->popup(m_outline->viewport()->mapToGlobal(viewportPoint));
}

std::vector<ManagedObject*> ZNScriptEditorViewController::clickedItems() const
{
    if (!m_controller || !m_clicked.isValid()) {
        qCDebug(lcScriptEditor) << "No Clicked Row?";
        return {};
    }
    ZNScriptNode* node = ZNScriptNodeTreeModel::nodeAt(m_clicked);
    if (!node || !(node->isScene() || dynamic_cast<ZNFilmedLine*>(node)))
        return {};
    // A click inside the selection means the whole selection, a click outside it just that row.
    // With rows 3 and 4 selected, clicking row 4 gives both, while clicking row 9 gives row 9
    // alone. Nodes that are neither scenes nor filmed lines were turned away above and give an
    // empty list.
    const std::vector<ManagedObject*> selected = m_controller->selectedObjects();
    if (std::find(selected.begin(), selected.end(), node) != selected.end())
        return selected;
    return {node};
}

void ZNScriptEditorViewController::doneClickedLines(bool done)
{
    const std::vector<ManagedObject*> items = clickedItems();
    const std::vector<ZNFilmedLine*> lines = scriptedit::ofKind<ZNFilmedLine>(items);
    // Equal counts mean that the items are lines throughout, so no question is needed. Three lines
    // and one scene compare as 3 against 4 and lead to the alert.
    if (lines.size() == items.size()) {
        makeLinesDone(lines, done);
        return;
    }
    AlertRequest request;
    request.title = tr("Scene(s) selected");
    request.message =
        done ? tr("You selected scene(s) as well. This operation will make only lines done. Do you want to proceed?")
             : tr("You selected scene(s) as well. This operation will make only lines undone. Do you want to proceed?");
    request.buttons = {tr("Proceed"), tr("Cancel")};
    QPointer<ZNScriptEditorViewController> self(this);
    // The lines are captured by value, so the answer applies to what was clicked when the question
    // was put, whatever is selected later. The answer may come after this controller is gone,
    // hence the QPointer. Button 0 is "Proceed", by its place in the list above.
    AlertService::instance().ask(request, sheetWindow(), [self, lines, done](AlertResponse response) {
        if (self && response.button == 0)
            self->makeLinesDone(lines, done);
    });
}

void ZNScriptEditorViewController::makeSelectedLinesDone(bool done)
{
    // Works from the selection and not from a clicked row, so it can be called without the menu
    // having been opened.
    if (m_controller)
        makeLinesDone(m_controller->currentlySelectedFilmedLines(), done);
}

void ZNScriptEditorViewController::applyColourTag(qint64 tagIndex, bool secondary)
{
    const std::vector<OTColourTag>& tags = OTColourTag::defaultColourTags();
    std::optional<QColor> colour;
    if (tagIndex < 0 || tagIndex >= qint64(tags.size()))
        return; // outside every tag
    // An unset colour is what clears a tag, and the last entry leaves it unset. With eight tags, 0
    // to 6 set a colour, 7 removes it, and -1 or 8 was turned away above.
    if (tagIndex != qint64(tags.size()) - 1) // the last one removes
        colour = tags[std::size_t(tagIndex)].colour();
    if (!m_controller)
        return;
    {
        // One step covers the items together, so a single undo takes the tag off them again. The
        // block closes the step before the search window is told to reload.
        ZNUndoStep step(m_controller->context(), tr("Colour Tag"));
        for (ManagedObject* item : clickedItems()) {
            if (auto* scene = dynamic_cast<ZNScene*>(item)) {
                if (!secondary)
                    scene->setColourTag(colour);
            } else if (auto* line = dynamic_cast<ZNFilmedLine*>(item)) {
                // A line may lack a spoken line in the chosen language; it is then left untouched
                // while the other items still get their tag.
                ZNSpokenLine* spoken = secondary ? line->secondarySpokenLine() : line->currentlyDefaultSpokenLine();
                if (spoken)
                    spoken->setColourTag(colour);
            }
            m_controller->treeModel().objectDidChange(item);
        }
    }
    post(kZNSearchWindowShouldReloadLinesNotification);
}

void ZNScriptEditorViewController::expandAllScenes()
{
    if (m_outline)
        m_outline->expandAll();
}

void ZNScriptEditorViewController::collapseAllScenes()
{
    if (m_outline)
        m_outline->collapseAll();
}

// --- detail popovers

double ZNScriptEditorViewController::popoverTextWidthValue() const
{
    // A missing controller, project or setting ends up as an unset factor, and so gives the
    // default width. The height below is worked out in the same way from its own setting.
    ZNProject* project = m_controller ? m_controller->project() : nullptr;
    ZNProjectSetting* setting = project ? project->currentSetting() : nullptr;
    return znPopoverTextWidth(setting ? setting->scriptEditorPopoverTextWidth() : std::nullopt);
}

double ZNScriptEditorViewController::popoverTextHeightValue(const QFont& font) const
{
    ZNProject* project = m_controller ? m_controller->project() : nullptr;
    ZNProjectSetting* setting = project ? project->currentSetting() : nullptr;
    const QFontMetricsF metrics(font);
    return znPopoverTextHeight(metrics.ascent(), metrics.descent(), metrics.leading(),
                               setting ? setting->scriptEditorPopoverTextHeight() : std::nullopt);
}

void ZNScriptEditorViewController::showDetailEditorOfLine(ZNScriptNode* node)
{
    // Opens one of two popovers, depending on whether the node is a scene or a filmed line. Each
    // is created on first use, with the outline as its parent, and then kept for later calls.
    if (!m_controller || !m_outline || !node)
        return;
    // The popover shows the text and writes it back as typed: what the cell holds goes in first.
    commitEditing();
    const QModelIndex index = m_controller->treeModel().indexOfObject(node, int(ZNOutlineColumn::Script));
    if (!index.isValid())
        return;
    // Scrolling has to come before visualRect(), which gives the place of the cell as it is now.
    // The popover is anchored at the cell's lower left corner, in global coordinates.
    m_outline->scrollTo(index);
    const QRect cell = m_outline->visualRect(index);
    const QPoint anchor = m_outline->viewport()->mapToGlobal(QPoint(cell.left(), cell.bottom()));
    if (auto* scene = dynamic_cast<ZNScene*>(node)) {
        if (!m_scenePopover) {
            m_scenePopover = new ZNSceneDetailEditPopoverView(m_outline);
            m_scenePopover->setEditDidEnd([this] { refreshHeightOfAllLines(); });
        }
        m_scenePopover->scriptTextView()->setMinimumWidth(int(popoverTextWidthValue()));
        m_scenePopover->popUp(scene, anchor);
        m_sceneDetailEditorShown = true;
        return;
    }
    auto* line = dynamic_cast<ZNFilmedLine*>(node);
    if (!line)
        return;
    if (!m_linePopover) {
        m_linePopover = new ZNScriptDetailEditPopoverView(m_outline);
        // The callback runs when the edit has ended, and the line may have been deleted while the
        // popover was open. It is therefore checked before its character is asked to refresh its
        // counts.
        m_linePopover->setEditDidEnd([this] {
            refreshHeightOfAllLines();
            if (auto* edited = m_linePopover->editingScriptNode();
                edited && !edited->isDeleted() && edited->character())
                edited->character()->refreshNumberOfScriptLinesInfo();
        });
    }
    QPlainTextEdit* text = m_linePopover->scriptTextView();
    // The order matters: the height is computed from the font the field has just been given, and
    // popUp() then fits the frame around the fixed size of the field.
    text->setFont(m_delegate->scriptFont());
    text->setFixedSize(int(popoverTextWidthValue()), int(popoverTextHeightValue(text->font())));
    m_linePopover->popUp(line, anchor);
    m_scriptDetailEditorShown = true;
}

QPlainTextEdit* ZNScriptEditorViewController::lineDetailPopoverText() const
{
    return m_linePopover ? m_linePopover->scriptTextView() : nullptr;
}

bool ZNScriptEditorViewController::tableColumnHeaderDidSelect(int column, const QPoint& locationInHeader)
{
    // The result is false only when the popover was opened; for other columns, or when there is no
    // choice to offer, it is true.
    if (column != int(ZNOutlineColumn::Secondary) || !m_controller || !m_outline)
        return true;
    qCInfo(lcScriptEditor, "Reloading Languages...");
    // Rearranging first brings the list up to date, so that languages added or removed since the
    // last time are taken into account.
    m_controller->projectLanguageArrayController().rearrangeObjects();
    std::vector<ZNLanguage*> languages;
    for (ManagedObject* o : m_controller->projectLanguageArrayController().arrangedObjects())
        if (auto* language = dynamic_cast<ZNLanguage*>(o))
            languages.push_back(language);
    // The popover leaves out the default language, so with fewer than two languages there would be
    // nothing to choose from.
    if (languages.size() < 2) {
        qCInfo(lcScriptEditor, "Only One Language exists.");
        return true;
    }
    if (!m_secondaryPopover) {
        m_secondaryPopover = new ZNScriptSecondaryLanguagePopoverView(m_outline);
        // Set once, when the popover is created. Picking a language changes the text of the
        // secondary column, which affects row heights only when rows show several lines.
        m_secondaryPopover->setDidPick([this] {
            reloadScriptView();
            if (m_multipleLines)
                refreshHeightOfAllLines();
        });
    }
    m_secondaryPopover->populateSecondaryLanguages(languages);
    // At the click, on its left when there is room.
    QPoint at = m_outline->header()->mapToGlobal(locationInHeader);
    // With a popover 220 wide, a click at x 500 puts its left edge at 280. A click at x 100 would
    // put it at -120, so there it opens to the right of the click.
    if (at.x() - m_secondaryPopover->width() >= 0)
        at.rx() -= m_secondaryPopover->width();
    m_secondaryPopover->move(at);
    m_secondaryPopover->show();
    return false;
}

void ZNScriptEditorViewController::toggleScriptDetailEditorForSelectedItem()
{
    // With neither popover marked as shown, this opens one for the first selected object; an
    // object that is not a script node casts to null, which showDetailEditorOfLine turns away. If
    // one is marked, it is put away and its mark is cleared.
    if (!m_sceneDetailEditorShown && !m_scriptDetailEditorShown) {
        const std::vector<ManagedObject*> selected =
            m_controller ? m_controller->selectedObjects() : std::vector<ManagedObject*>{};
        if (!selected.empty())
            showDetailEditorOfLine(dynamic_cast<ZNScriptNode*>(selected.front()));
        return;
    }
    if (m_sceneDetailEditorShown) {
        if (m_scenePopover)
            m_scenePopover->hide();
        m_sceneDetailEditorShown = false;
    }
    if (m_scriptDetailEditorShown) {
        // Closing hides the popover, and its hide handler ends the edit and the undo group.
        if (m_linePopover)
            m_linePopover->close();
        m_scriptDetailEditorShown = false;
    }
}

// --- transcription

void ZNScriptEditorViewController::transcriptClickedLines()
{
    ZNTranscriptionService* service = ZNTranscriptionService::shared();
    // A missing service and one that is not ready are treated alike: instead of transcribing, the
    // user is offered the settings.
    if (!service || !service->canTranscript()) {
        AlertRequest request;
        request.title = tr("Can't Transcript");
        request.message = tr("Transcription service seems to be disabled. Do you want to review and configure it?");
        request.buttons = {tr("Config..."), tr("Cancel")};
        QPointer<ZNScriptEditorViewController> self(this);
        AlertService::instance().ask(request, sheetWindow(), [self](AlertResponse response) {
            if (!self || response.button != 0)
                return;
            // An opener set on this controller comes first; otherwise the command is sent through
            // the shell document, if the document is one and has commands.
            if (self->m_openServiceSettings)
                self->m_openServiceSettings();
            else if (auto* shell = dynamic_cast<ZNShellDocument*>(self->znDocument());
                     shell && shell->documentCommands())
                shell->documentCommands()->perform(QStringLiteral("openExternalServiceConfigSheet:"));
        });
        return;
    }
    std::vector<ZNFilmedLine*> lines = scriptedit::ofKind<ZNFilmedLine>(clickedItems());
    if (lines.empty())
        return;
    // The order matters beyond the sequence of the work: the first line supplies the languages
    // named in the question and the direction transcript() uses for the whole list.
    scriptedit::sortByStartThenCreation(lines);
    const bool someFilled =
        std::any_of(lines.begin(), lines.end(), [](const ZNFilmedLine* l) { return filled(l->secondaryScriptText()); });
    // With no text in the way there is nothing to overwrite, so the run starts without a question.
    if (!someFilled) {
        transcript(lines, false);
        return;
    }
    auto languageName = [](ZNSpokenLine* spoken) {
        ZNLanguage* language = spoken ? spoken->language() : nullptr;
        return language ? language->name().value_or(language->code().value_or(QString())) : QString();
    };
    AlertRequest request;
    request.title = tr("Transcript");
    request.message = tr("Transcript from %1 to %2. Some of selected lines already have translated text. You can skip "
                         "or overwrite them.")
                          .arg(languageName(lines.front()->currentlyDefaultSpokenLine()),
                               languageName(lines.front()->secondarySpokenLine()));
    request.buttons = {tr("Skip"), tr("Overwrite"), tr("Cancel")};
    QPointer<ZNScriptEditorViewController> self(this);
    // The button number doubles as the answer: 0 skips lines that have text, 1 overwrites them,
    // and 2 cancels without starting a run.
    AlertService::instance().ask(request, sheetWindow(), [self, lines](AlertResponse response) {
        if (self && response.button < 2)
            self->transcript(lines, response.button == 1);
    });
}

void ZNScriptEditorViewController::transcript(const std::vector<ZNFilmedLine*>& lines, bool overwrite)
{
    // The service is fetched again here and not passed in, since an alert may have been open
    // between the menu command and this call.
    ZNTranscriptionService* service = ZNTranscriptionService::shared();
    if (!service || lines.empty() || !m_controller)
        return;
    ZNFilmedLine* first = lines.front();
    // One direction serves the whole run and is taken from the first line. If that line lacks
    // either spoken line, or one of the two has no language, nothing is started.
    ZNSpokenLine* from = first->currentlyDefaultSpokenLine();
    ZNSpokenLine* to = first->secondarySpokenLine();
    if (!from || !to || !from->language() || !to->language())
        return; // no direction, no task
    // The task is given object ids and not pointers, together with the document they belong to.
    std::vector<ObjectId> ids;
    for (ZNFilmedLine* line : lines)
        ids.push_back(line->objectId());
    std::unique_ptr<ZNTranscriptionTask> task =
        service->taskFor(m_controller->document(), ids, from->language()->code().value_or(QString()),
                         to->language()->code().value_or(QString()));
    if (!task)
        return;
    // Ownership passes to the callback: the task must outlive this function, so it is released
    // here and taken back by the unique_ptr inside the lambda. This relies on start() calling back
    // exactly once, as a second call would delete the task twice.
    ZNTranscriptionTask* running = task.release();
    QPointer<ZNScriptEditorViewController> self(this);
    running->start(overwrite, [self, running](std::optional<ZNError> error) {
        // Taken back before the check on the controller, so the task is freed even if the outline
        // was closed during the run.
        std::unique_ptr<ZNTranscriptionTask> done(running);
        if (!self || !self->m_controller)
            return;
        // A run that met failed requests still wrote the others.
        if (ZNProject* project = self->m_controller->project())
            project->reloadScriptTexts();
        // The texts and the view are refreshed before the error is looked at, so that what was
        // written is visible behind the alert.
        self->reloadScriptView();
        if (!error)
            return;
        qCWarning(lcScriptEditor) << error->message;
        AlertRequest request;
        request.title = tr("Transcript");
        request.message = error->message;
        AlertService::instance().ask(request, self->sheetWindow(), [](AlertResponse) {});
    });
}

} // namespace zn
