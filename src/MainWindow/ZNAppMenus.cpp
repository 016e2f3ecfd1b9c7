// The table of every menu item of the application: what each does and when it is enabled. Every
// new command touches it, so it lives apart from the delegate's life cycle, from the menu bars
// built from it and from their validation.
#include "MainWindow/ZNAppDelegate.h"

#include "MainWindow/ZNAppMenusPrivate.h"
#include "MainWindow/ZNControlledDocument.h"
#include "MainWindow/ZNDocumentCommandSet.h"
#include "MainWindow/ZNDocumentController.h"
#include "MainWindow/ZNSettingsWindowExtensions.h"
#include "MainWindow/ZNShellDocument.h"
#include "MainWindow/ZNVideoWindowExtension.h"
#include "Platform/ObjectGraph/UndoManager.h"

#include <QApplication>

#include <optional>
#include <tuple>

namespace zn {

using namespace appmenus;

// The top-level menus in their order; the welcome window shows those it has items for.
const char* const appmenus::kTopLevelMenus[] = {
    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&File"),     QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Edit"),
    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Script"),   QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&View"),
    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Playback"), QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "P&roject"),
    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Cloud"),    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Window"),
    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Debug"),    QT_TRANSLATE_NOOP("zn::ZNAppDelegate", "&Help")};

// One row of the application's menus.
std::vector<ZNAppDelegate::MenuEntry> ZNAppDelegate::menuTable()
{
    using Kind = MenuEntry::Kind;
    // These pointers come from kTopLevelMenus by position, so the indices have to follow that
    // array: a menu inserted in its middle shifts every line after it here. An entry keeps the
    // pointer itself, which is the source text with its ampersand, not a translation.
    const char* file = kTopLevelMenus[0];
    const char* edit = kTopLevelMenus[1];
    const char* script = kTopLevelMenus[2];
    const char* view = kTopLevelMenus[3];
    const char* playback = kTopLevelMenus[4];
    const char* project = kTopLevelMenus[5];
    const char* cloud = kTopLevelMenus[6];
    const char* window = kTopLevelMenus[7];
    const char* debug = kTopLevelMenus[8];
    const char* help = kTopLevelMenus[9];
    // Reads the member at each call instead of keeping the pointer, so a table built while there
    // is no document controller still reaches one made afterwards. Callers have to expect null.
    auto controller = [this] { return m_documentController.get(); };
    // The controller is tested before it is asked, so the answer without one is false. Import
    // Project Data below relies on that order: once this returns true, m_documentController may be
    // dereferenced.
    auto newOrOpen = [this] { return m_documentController && m_documentController->newFileOpenFileMenuEnabled(); };
    auto hasDocument = [this] { return currentDocument() != nullptr; };
    // Pairs the action to run with the question whether it may run, both for the same command, so
    // that a row cannot be enabled by one command and fire another. The value c is copied into
    // both closures, which are kept in the table long after this function has returned.
    auto command = [this](ZNDocumentCommand c) {
        return std::pair<std::function<void()>, std::function<bool()>>{[this, c] { sendDocumentCommand(c); },
                                                                       [this, c] { return canSendDocumentCommand(c); }};
    };
    // Stepping and seeking move the transport: without one they would do nothing.
    auto step = [this](std::function<void(ZNMainWindow*)> fn) {
        // First the action, then its enabling test, in the order documentItem unpacks them. The
        // test asks for an open document with a play controller, while the action asks again for a
        // window, since the two run at different moments and the window may be gone by then.
        return std::pair<std::function<void()>, std::function<bool()>>{
            [this, fn] {
                if (ZNMainWindow* w = keyMainWindow())
                    fn(w);
            },
            [this] {
                // A document without a play controller leaves the row disabled even though its
                // window is there to receive the call.
                ZNControlledDocument* document = currentDocument();
                return document && document->timelinePlayController();
            }};
    };
    // The welcome flag decides whether the line is also meant for the welcome window. A separator
    // between rows that are for the project window alone leaves it false.
    auto separator = [](const char* menu, bool welcome = false) {
        // Aggregate initialization fills the first field, menu, and leaves the others at their
        // defaults: no title, no outlet, no command. The order of the fields in MenuEntry
        // therefore matters here, as menu has to stay first.
        MenuEntry e{menu};
        e.kind = Kind::Separator;
        e.inWelcomeWindow = welcome;
        return e;
    };
    // The parameter named action is the closure to run and goes into command. The entry's own
    // action field, the name in the document's command set, stays empty here and is set by the
    // caller or by the outlet table at the end. Leaving out enabled means the row is always
    // enabled.
    auto item = [](const char* menu, const char* outlet, const char* title, QKeySequence shortcut,
                   std::function<void()> action, std::function<bool()> enabled = {}, bool welcome = false) {
        MenuEntry e{menu};
        e.outlet = QLatin1String(outlet);
        e.title = title;
        e.shortcut = std::move(shortcut);
        e.command = std::move(action);
        e.enabled = std::move(enabled);
        e.inWelcomeWindow = welcome;
        return e;
    };
    // Takes the pair made by command, step or scriptCommand apart into the closure to run and its
    // enabling test. The welcome flag is not passed on, so rows built this way are for the project
    // window alone.
    auto documentItem = [&](const char* menu, const char* outlet, const char* title, QKeySequence shortcut,
                            std::pair<std::function<void()>, std::function<bool()>> action) {
        return item(menu, outlet, title, std::move(shortcut), std::move(action.first), std::move(action.second));
    };
    // With an empty command and a test that is constantly false, such a row does nothing by
    // itself. The action name is what ties it to the document's command set, so a row made here
    // needs one, either from its caller or through its outlet in the table at the end. The helpers
    // that capture by reference run only while the table is being built; closures stored in an
    // entry must capture by value.
    auto unavailable = [&](const char* menu, const char* outlet, const char* title) {
        // The command arrives with its subsystem; until then it stays disabled.
        return item(menu, outlet, title, {}, {}, [] { return false; });
    };

    // Rows are appended menu by menu for the most part, but not strictly: Find comes after the
    // Script rows although it belongs to Edit. Each row names its own menu, so what counts is the
    // order among the rows of one menu.
    std::vector<MenuEntry> t;
    // The last argument puts the row in the welcome window too, where New and Open are needed most
    // because no project is open. QKeySequence::New stands for the platform's first binding of
    // that standard key.
    t.push_back(item(
        file, "brandNewProjectMenuItem", QT_TR_NOOP("New Project"), QKeySequence::New,
        [controller] {
            if (controller())
                controller()->newDocument();
        },
        newOrOpen, true));
    t.push_back(item(
        file, "openProjectMenuItem", QT_TR_NOOP("Open…"), QKeySequence::Open,
        [controller] {
            if (controller())
                controller()->openDocument();
        },
        newOrOpen, true));
    // The row opens a submenu, so it carries no command and no key. item() leaves the kind at
    // Item, which is why the entry is kept in a local and changed before it is added. It is
    // enabled by the same test as New and Open.
    MenuEntry recent = item(file, "openRecentMenuItem", QT_TR_NOOP("Open Recent"), {}, {}, newOrOpen, true);
    recent.kind = Kind::RecentSubmenu;
    t.push_back(recent);
    t.push_back(separator(file));
    // The document is looked up again when the item fires, since it may have closed after the last
    // validation. The controller is used without a test of its own: this row and the ones down to
    // Revert rely on a current document being there only together with a controller.
    t.push_back(item(
        file, "closeMenuItem", QT_TR_NOOP("Close"), QKeySequence::Close,
        [this] {
            if (currentDocument())
                m_documentController->performClose(currentDocument());
        },
        hasDocument));
    t.push_back(item(
        file, "saveMenuItem", QT_TR_NOOP("Save"), QKeySequence::Save,
        [this] {
            if (currentDocument())
                m_documentController->saveDocument(currentDocument());
        },
        hasDocument));
    // The key is written out instead of being taken from QKeySequence::SaveAs, a standard key that
    // some platforms leave without a binding.
    t.push_back(item(
        file, "saveAsMenuItem", QT_TR_NOOP("Save As…"), QKeySequence(QStringLiteral("Ctrl+Shift+S")),
        [this] {
            if (currentDocument())
                m_documentController->saveDocumentAs(currentDocument());
        },
        hasDocument));
    t.push_back(item(
        file, "duplicateMenuItem", QT_TR_NOOP("Duplicate"), {},
        [this] {
            if (currentDocument())
                m_documentController->duplicateDocument(currentDocument());
        },
        hasDocument));
    // Reverting needs a file to go back to, so a project that has never been saved, whose filePath
    // is empty, keeps the row disabled. That rule stands in the enabling test alone; the command
    // checks only that a document is open.
    t.push_back(item(
        file, "revertMenuItem", QT_TR_NOOP("Revert to Saved"), {},
        [this] {
            if (currentDocument())
                m_documentController->revertDocumentToSaved(currentDocument());
        },
        [this] { return currentDocument() && !currentDocument()->filePath().isEmpty(); }));
    // The settings windows, when their subsystem is there.
    t.push_back(item(
        file, "projectSettingsMenuItem", QT_TR_NOOP("Project Settings…"), {},
        [this] {
            // The extension is asked for at each use and not kept, so the row simply stays
            // disabled while there is none. When there is one, it has the last word through
            // canShowProjectSettingsSheet.
            if (ZNProjectSettingsExtension* e = projectSettings())
                e->showProjectSettingsSheet();
        },
        [this] {
            ZNProjectSettingsExtension* e = projectSettings();
            return e && e->canShowProjectSettingsSheet();
        }));
    // This separator is also for the welcome window, unlike the one after Open Recent. The welcome
    // window's File menu thus reads New, Open, Open Recent, line, Import Project Data, line, Quit,
    // with no two lines in a row.
    t.push_back(separator(file, true));
    // The test calls newOrOpen first because that call also proves that the controller exists;
    // with the two halves swapped, a missing controller would be dereferenced.
    t.push_back(item(
        file, "importProjectDataMenuItem", QT_TR_NOOP("Import Project Data…"), {},
        [controller] {
            if (controller())
                controller()->importProjectData();
        },
        [this, newOrOpen] { return newOrOpen() && m_documentController->canImportProjectData(); }, true));
    // Media import.
    t.push_back(documentItem(file, "importMediaMenuItem", QT_TR_NOOP("Import Media…"),
                             QKeySequence(QStringLiteral("Ctrl+Shift+I")), command(ZNDocumentCommand::ImportMedia)));
    // The row has working closures of its own and also gets an action name, startValidateProject:,
    // from the outlet table at the end.
    t.push_back(documentItem(file, "validateProjectMenuItem", QT_TR_NOOP("Validate Project"), {},
                             command(ZNDocumentCommand::ValidateProject)));
    // File ▸ Import, Export and Reports: the document's commands decide and carry out each item.
    {
        // QT_TR_NOOP marks the text for the translation tools and returns it unchanged. A submenu
        // is named by this title, so rows meant for the same submenu have to give the same text;
        // sharing one variable among the loops below ensures that.
        const char* imports = QT_TR_NOOP("Import");
        const char* exports = QT_TR_NOOP("Export");
        const char* reports = QT_TR_NOOP("Reports");
        // Builds on unavailable, so the row has no command of its own and depends wholly on the
        // action name given here. As that name is set already, the outlet table at the end leaves
        // the row alone.
        auto fileCommand = [&](const char* submenu, const char* outlet, const char* title, const char* action) {
            MenuEntry e = unavailable(file, outlet, title);
            e.action = QLatin1String(action);
            e.submenu = submenu;
            return e;
        };
        using Row = std::tuple<const char*, const char*, const char*>;
        // The first element spelled as Row lets the compiler deduce a list of one type. The list
        // is gone after the loop, but title and submenu point to string literals, which live as
        // long as the program, and the outlet and action are copied into QStrings.
        for (const auto& [outlet, title, action] : {
                 Row{"importTextScriptMenuItem", QT_TR_NOOP("Text Script…"), "importText:"},
                 Row{"importOfficeScriptMenuItem", QT_TR_NOOP("Excel or Word Script…"), "importMSOffice:"},
                 Row{"importXMLMenuItem", QT_TR_NOOP("Zarnel XML…"), "importXML:"},
                 Row{"importPDFScriptMenuItem", QT_TR_NOOP("PDF Script…"), "importPDFScript:"},
                 Row{"importFinalDraftMenuItem", QT_TR_NOOP("Final Draft…"), "importFDX:"},
                 Row{"importDetxMenuItem", QT_TR_NOOP("Detx…"), "importDetx:"},
                 Row{"importSubRipMenuItem", QT_TR_NOOP("SubRip…"), "importSRT:"},
                 Row{"importTTMLMenuItem", QT_TR_NOOP("TTML Subtitles…"), "importSubtitleOfXMLFormat:"},
                 Row{"importSTLMenuItem", QT_TR_NOOP("EBU STL Subtitles…"), "importSubtitleOfSTLFormat:"},
                 Row{"importTTALMenuItem", QT_TR_NOOP("TTAL Timed Text…"), "importTTAL:"},
                 Row{"importDubBlocksMenuItem", QT_TR_NOOP("Dub Blocks…"), "importDubBlocks:"},
                 Row{"importSyncAndLinesMenuItem", QT_TR_NOOP("Sync and Lines from PSync Out File…"),
                     "importSyncAndLineFromPSyncOutFile:"},
                 Row{"importSyncMenuItem", QT_TR_NOOP("Sync from PSync Out File…"), "importSyncFromPSyncOutFile:"},
                 Row{"importCharacterInfoMenuItem", QT_TR_NOOP("Character Information…"), "importCharacterInfo:"},
             })
            t.push_back(fileCommand(imports, outlet, title, action));
        // The action strings are names in the document's command set, not text for the user. A
        // changed spelling here has to go with the same change there, or the row would no longer
        // be tied to its command.
        for (const auto& [outlet, title, action] : {
                 Row{"exportTextMenuItem", QT_TR_NOOP("Script as Text…"), "exportText:"},
                 Row{"exportCSVMenuItem", QT_TR_NOOP("Script as CSV…"), "exportCSV:"},
                 Row{"exportExcelMenuItem", QT_TR_NOOP("Script as Excel…"), "exportXLSX:"},
                 Row{"exportXMLMenuItem", QT_TR_NOOP("Project as XML…"), "exportXML:"},
                 Row{"exportRawScriptMenuItem", QT_TR_NOOP("Raw Script…"), "exportRawScript:"},
                 Row{"exportAdvancedMenuItem", QT_TR_NOOP("Chosen Columns…"), "startAdvancedExport:"},
                 Row{"exportCharacterInfoMenuItem", QT_TR_NOOP("Character Information…"), "exportCharacterInfo:"},
                 Row{"exportSubRipMenuItem", QT_TR_NOOP("SubRip…"), "exportSubRip:"},
                 Row{"exportTTMLMenuItem", QT_TR_NOOP("TTML…"), "exportTTML:"},
                 Row{"exportTTALMenuItem", QT_TR_NOOP("TTAL Timed Text…"), "exportTTAL:"},
                 Row{"exportDubBlocksMenuItem", QT_TR_NOOP("Dub Blocks…"), "exportDubBlocks:"},
                 Row{"conformingSessionMenuItem", QT_TR_NOOP("Conform to a Change List…"), "startConformingSession:"},
             })
            t.push_back(fileCommand(exports, outlet, title, action));
        // The project data exports work without the document's commands too.
        using DataRow = std::tuple<const char*, const char*, const char*, ZNProjectDataExport>;
        // These rows differ in the kind handed to the two export functions, so a fourth column
        // carries it. They start from item() and not from fileCommand, which gives them a real
        // command and a real test besides the action name.
        for (const auto& [outlet, title, action, kind] : {
                 DataRow{"exportProjectDataMenuItem", QT_TR_NOOP("Project Data…"),
                         "exportProjectData:", ZNProjectDataExport::Chosen},
                 DataRow{"conformingMenuItem", QT_TR_NOOP("Project Data for Conforming…"),
                         "exportProjectDataForConforming:", ZNProjectDataExport::ForConforming},
                 DataRow{"exportOoonaMenuItem", QT_TR_NOOP("Script for Ooona…"),
                         "exportOoonaScript:", ZNProjectDataExport::ForOoona},
                 DataRow{"exportLanguagesMenuItem", QT_TR_NOOP("Languages…"),
                         "exportProjectInSelectedLanauges:", ZNProjectDataExport::SelectedLanguages},
             }) {
            // The init-captures copy kind out of the structured binding, which ends with each turn
            // of the loop. For Languages both closures then hold SelectedLanguages: the test asks
            // znCanStartProjectDataExport about that kind, and the command starts the same one.
            MenuEntry e = item(
                file, outlet, title, {},
                [this, kind = kind] {
                    // The document is fetched anew when the item fires and may be null by then, in
                    // which case nothing is started.
                    if (ZNControlledDocument* document = currentDocument())
                        znStartProjectDataExport(*document, kind, m_defaults);
                },
                [this, kind = kind] {
                    ZNControlledDocument* document = currentDocument();
                    return document && znCanStartProjectDataExport(*document, kind);
                });
            e.action = QLatin1String(action);
            e.submenu = exports;
            t.push_back(e);
        }
        // The movie with the cues burnt in, the project's sound on its own, and the script text
        // with the sound for sync analysis: decided by the document's commands, carried out here.
        MenuEntry video = documentItem(file, "exportVideoMenuItem", QT_TR_NOOP("Video…"), {},
                                       command(ZNDocumentCommand::ExportVideo));
        MenuEntry audio = documentItem(file, "exportAudioOnlyMenuItem", QT_TR_NOOP("Audio Only…"), {},
                                       command(ZNDocumentCommand::ExportAudioOnly));
        // This export goes straight to the document's script formats object, not through a
        // ZNDocumentCommand, so its two closures are written out. The object may be missing even
        // with a document open, and then the row is disabled. Its action name comes from the
        // outlet table at the end.
        MenuEntry analysis = item(
            file, "exportForSyncAnalysisMenuItem", QT_TR_NOOP("For Sync Analysis…"), {},
            [this] {
                ZNControlledDocument* document = currentDocument();
                // The conditional inside the declaration yields null for a missing document, so
                // one test covers both a missing document and missing script formats.
                if (ZNMainWindowScriptFormats* formats = document ? document->scriptFormats() : nullptr)
                    formats->exportScript(ZNScriptExportKind::SyncAnalysis);
            },
            [this] { return currentDocument() && currentDocument()->scriptFormats(); });
        // The loop goes over pointers to the three locals, so the submenu is set on the entry
        // itself before a copy goes into the table. The other order would file the rows directly
        // under File.
        for (MenuEntry* e : {&video, &audio, &analysis}) {
            e->submenu = exports;
            t.push_back(*e);
        }
        // The report rows carry no closures of their own; which of them can run is up to the
        // document's command set, asked by the action name in the third column.
        for (const auto& [outlet, title, action] : {
                 Row{"scriptReportMenuItem", QT_TR_NOOP("Script Report…"), "generateScriptReport:"},
                 Row{"exportScriptReportMenuItem", QT_TR_NOOP("Script Report with Durations…"),
                     "generateExportScriptReport:"},
                 Row{"characterScriptReportMenuItem", QT_TR_NOOP("Character Script Report…"),
                     "generateCharacterScriptReport:"},
                 Row{"individualCharacterScriptReportsMenuItem", QT_TR_NOOP("One Script Report per Character…"),
                     "generateIndividualCharacterScriptReports:"},
                 Row{"characterLineSummaryReportMenuItem", QT_TR_NOOP("Character Line Summary…"),
                     "generateCharacterLineSummaryReport:"},
                 Row{"characterLineProgressReportMenuItem", QT_TR_NOOP("Character Line Progress…"),
                     "generateCharacterLineProgressReport:"},
                 Row{"adrCueReportMenuItem", QT_TR_NOOP("ADR Cue Report…"), "generateADRCueReport:"},
                 Row{"loopCountReportMenuItem", QT_TR_NOOP("Loop Count Report…"), "generateLoopCountReport:"},
                 Row{"reportBuilderMenuItem", QT_TR_NOOP("Report Builder…"), "openAdvancedReportBuilderWindow:"},
                 Row{"sceneCharacterMatrixMenuItem", QT_TR_NOOP("Scene and Character Matrix…"),
                     "generateSceneCharacterMatrixReport:"},
             })
            t.push_back(fileCommand(reports, outlet, title, action));
    }
    t.push_back(separator(file, true));
    // Without an enabling test the row is always on, so Quit can be reached with or without a
    // project. The review of unsaved changes is left to terminate().
    t.push_back(item(
        file, "quitMenuItem", QT_TR_NOOP("Quit"), QKeySequence::Quit, [this] { terminate(); }, {}, true));

    // The undo manager is that of the open document and is looked up at each call, so the row
    // follows a change of project by itself. Neither Undo nor Redo appears in the outlet table at
    // the end; their action names stay empty and these closures are all they have.
    t.push_back(item(
        edit, "undoMenuItem", QT_TR_NOOP("Undo"), QKeySequence::Undo,
        [this] {
            if (UndoManager* undo = documentUndoManager())
                undo->undo();
        },
        [this] {
            UndoManager* undo = documentUndoManager();
            return undo && undo->canUndo();
        }));
    // Redo has its key written out while Undo takes the platform's. QKeySequence::Redo would give
    // Ctrl+Y on some platforms.
    t.push_back(item(
        edit, "redoMenuItem", QT_TR_NOOP("Redo"), QKeySequence(QStringLiteral("Ctrl+Shift+Z")),
        [this] {
            if (UndoManager* undo = documentUndoManager())
                undo->redo();
        },
        [this] {
            UndoManager* undo = documentUndoManager();
            return undo && undo->canRedo();
        }));
    t.push_back(separator(edit));
    // The one Edit row flagged for the welcome window, so that the preferences can be opened
    // before any project. The separators around it are not flagged, which leaves it without stray
    // lines there. The extension is looked up by name at each use, and its absence disables the
    // row.
    t.push_back(item(
        edit, "preferencesMenuItem", QT_TR_NOOP("Preferences…"), QKeySequence(QStringLiteral("Ctrl+,")),
        [] {
            if (auto* e = ZNAppExtensions::get<ZNPreferencesWindowExtension>(QLatin1String(kZNPreferencesExtension)))
                e->showPreferenceWindow();
        },
        [] { return ZNAppExtensions::get(QLatin1String(kZNPreferencesExtension)) != nullptr; }, true));
    // --- the host application's MIDI latency
    t.push_back(item(
        edit, "testMIDILatencyMenuItem", QT_TR_NOOP("Test MIDI Latency…"), {},
        [] {
            // The link is asked for again here because it may have gone since the row was
            // validated; with none, the item does nothing.
            if (ZNExternalApplicationLink* link = ZNExternalApplicationLink::shared())
                link->calculateAutoDetectedLatency();
        },
        [] { return ZNExternalApplicationLink::shared() != nullptr; }));
    t.push_back(separator(edit));
    // --- script editing: text in a focused field first, else the script's lines
    auto scriptCommand = [this](ZNScriptCommand c, const char* slot = nullptr) {
        // The slot is the name of a text-editing slot such as "copy", or null for commands that
        // have no counterpart in a text field. Both closures take the same branch on it, which
        // keeps the enabled state in step with what the item will do.
        return std::pair<std::function<void()>, std::function<bool()>>{
            [this, c, slot] {
                // A focused widget that has the slot takes the command for good. The script is not
                // tried afterwards, so Cut in a text field cannot remove script lines by falling
                // through.
                if (slot && focusWidgetCan(slot))
                    sendToFocusWidget(slot);
                else if (ZNMainWindowScriptEditing* editing = currentScriptEditing())
                    editing->performScriptCommand(c);
            },
            [this, c, slot] {
                // Having the slot and being ready to act are two questions. If the focused field
                // has "copy" but would not act, the answer is false and the row is disabled, even
                // when script lines are selected that could be copied.
                if (slot && focusWidgetCan(slot))
                    return focusWidgetWouldAct(slot);
                ZNMainWindowScriptEditing* editing = currentScriptEditing();
                return editing && editing->canPerformScriptCommand(c, nullptr);
            }};
    };
    // The standard keys are wrapped in QKeySequence so that each tuple holds a finished key
    // sequence and all rows have one type, as the braced list requires.
    for (const auto& [outlet, title, shortcut, slot, c] :
         {std::tuple{"cutMenuItem", QT_TR_NOOP("Cut"), QKeySequence(QKeySequence::Cut), "cut", ZNScriptCommand::Cut},
          std::tuple{"copyMenuItem", QT_TR_NOOP("Copy"), QKeySequence(QKeySequence::Copy), "copy",
                     ZNScriptCommand::Copy},
          std::tuple{"pasteMenuItem", QT_TR_NOOP("Paste"), QKeySequence(QKeySequence::Paste), "paste",
                     ZNScriptCommand::Paste}}) {
        // The same slot goes to scriptCommand and into focusSlot: the closures use it to route the
        // command, and the field tells users of the table which slot of the focused widget comes
        // first. The two have to agree.
        MenuEntry e = documentItem(edit, outlet, title, shortcut, scriptCommand(c, slot));
        e.focusSlot = slot;
        t.push_back(e);
    }
    // No slot is passed, so this command goes to the script even while a text field has the focus.
    t.push_back(documentItem(edit, "advancedPasteMenuItem", QT_TR_NOOP("Advanced Paste…"),
                             QKeySequence(QStringLiteral("Ctrl+Alt+Shift+V")),
                             scriptCommand(ZNScriptCommand::AdvancedPaste)));
    // Works on the focused widget alone, with no fallback to the script's lines. With nothing
    // focused that can select all, the row is disabled.
    t.push_back(item(
        edit, "selectAllMenuItem", QT_TR_NOOP("Select All"), QKeySequence::SelectAll,
        [] { sendToFocusWidget("selectAll"); }, [] { return focusWidgetCan("selectAll"); }));
    // Columns are outlet, title, key and command. A null outlet stands for a separator, and a
    // missing command for a row that only the document's command set can carry out. Order is what
    // the user sees within the Script menu, so a separator row belongs between the groups it
    // divides.
    const std::tuple<const char*, const char*, const char*, std::optional<ZNScriptCommand>> scriptItems[] = {
        {"addLineMenuItem", QT_TR_NOOP("Add Line"), "Ctrl+L", ZNScriptCommand::AddLine},
        {"addSceneMenuItem", QT_TR_NOOP("Add Scene"), "Ctrl+Shift+L", ZNScriptCommand::AddScene},
        {"deleteSelectionMenuItem", QT_TR_NOOP("Delete Selection…"), "Ctrl+Backspace",
         ZNScriptCommand::DeleteSelection},
        {"deleteSceneMenuItem", QT_TR_NOOP("Delete Scene…"), nullptr, std::nullopt},
        {"deleteLineMenuItem", QT_TR_NOOP("Delete Line…"), nullptr, std::nullopt},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"previousLineMenuItem", QT_TR_NOOP("Previous Line"), nullptr, ZNScriptCommand::PrevLine},
        {"nextLineMenuItem", QT_TR_NOOP("Next Line"), nullptr, ZNScriptCommand::NextLine},
        {"previousSceneMenuItem", QT_TR_NOOP("Previous Scene"), "Ctrl+Shift+Up", ZNScriptCommand::PrevScene},
        {"nextSceneMenuItem", QT_TR_NOOP("Next Scene"), "Ctrl+Shift+Down", ZNScriptCommand::NextScene},
        {"previousLineOfCharacterMenuItem", QT_TR_NOOP("Previous line of"), nullptr,
         ZNScriptCommand::PrevLineOfCharacter},
        {"nextLineOfCharacterMenuItem", QT_TR_NOOP("Next line of"), nullptr, ZNScriptCommand::NextLineOfCharacter},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"spotStartMenuItem", QT_TR_NOOP("Spot Line Start"), "Ctrl+Alt+[", ZNScriptCommand::SpotStart},
        {"spotEndMenuItem", QT_TR_NOOP("Spot Line End"), "Ctrl+Alt+]", ZNScriptCommand::SpotEnd},
        {"resetWordTimesByLengthMenuItem", QT_TR_NOOP("Word Times by Word Length"), nullptr,
         ZNScriptCommand::ResetWordTimesByLength},
        {"resetWordTimesEvenlyMenuItem", QT_TR_NOOP("Even Word Times"), nullptr, ZNScriptCommand::ResetWordTimesEvenly},
        {"adjustNotToOverlapMenuItem", QT_TR_NOOP("Remove Overlaps"), nullptr, ZNScriptCommand::AdjustNotToOverlap},
        {"adjustToNextStartsMenuItem", QT_TR_NOOP("Extend to Next Lines"), nullptr,
         ZNScriptCommand::AdjustToNextStarts},
        {nullptr, nullptr, nullptr, std::nullopt},
        {"splitSceneMenuItem", QT_TR_NOOP("Split Scene Before Line…"), nullptr, ZNScriptCommand::SplitScene},
        {"splitSceneAtCurrentTimeMenuItem", QT_TR_NOOP("Split Scene at Play Head"), nullptr,
         ZNScriptCommand::SplitSceneAtCurrentTime},
        {"mergeScenesMenuItem", QT_TR_NOOP("Merge Scenes…"), nullptr, ZNScriptCommand::MergeScenes},
        {"splitLineMenuItem", QT_TR_NOOP("Split Line at Play Head"), nullptr, ZNScriptCommand::SplitLine},
        {"mergeLinesMenuItem", QT_TR_NOOP("Merge Lines"), nullptr, ZNScriptCommand::MergeLines},
    };
    for (const auto& [outlet, title, shortcut, c] : scriptItems) {
        // QString::fromLatin1 is fed only when there is a text; a null shortcut becomes an empty
        // key sequence, which gives the row no key.
        const QKeySequence keys = shortcut ? QKeySequence(QString::fromLatin1(shortcut)) : QKeySequence();
        // The tests have to come in this order: the separator rows also lack a command and would
        // otherwise be taken for unavailable items, and *c may be read only once c is known to
        // hold a value. For example, deleteSceneMenuItem has an outlet but no command, so it
        // becomes an unavailable row and receives "deleteScene:" at the end. A key given in such a
        // row would not be passed on.
        if (!outlet)
            t.push_back(separator(script));
        else if (!c)
            t.push_back(unavailable(script, outlet, title)); // the document's command set carries it out
        else
            t.push_back(documentItem(script, outlet, title, keys, scriptCommand(*c)));
    }
    // --- the script outline
    t.push_back(separator(script));
    // Each element must deduce to the same tuple type, so the key column holds a text in every
    // row. A nullptr in some of them would have a type of its own and the braced list would not
    // compile.
    for (const auto& [outlet, title, shortcut, c] :
         {std::tuple{"toggleDetailEditorMenuItem", QT_TR_NOOP("Toggle Detail Editor"), "Ctrl+Shift+D",
                     ZNScriptCommand::ToggleDetailEditor},
          std::tuple{"doneSelectedLinesMenuItem", QT_TR_NOOP("Done Selected Lines"), "",
                     ZNScriptCommand::DoneSelectedLines},
          std::tuple{"undoneSelectedLinesMenuItem", QT_TR_NOOP("Undone Selected Lines"), "",
                     ZNScriptCommand::UndoneSelectedLines},
          std::tuple{"expandAllScenesMenuItem", QT_TR_NOOP("Expand All Scenes"), "", ZNScriptCommand::ExpandAllScenes},
          std::tuple{"collapseAllScenesMenuItem", QT_TR_NOOP("Collapse All Scenes"), "",
                     ZNScriptCommand::CollapseAllScenes}})
        t.push_back(documentItem(script, outlet, title, QKeySequence(QString::fromLatin1(shortcut)), scriptCommand(c)));
    t.push_back(separator(edit));
    // Find needs more than a document: its script editor windows have to exist too. The command
    // repeats both checks, as either may have gone since validation.
    t.push_back(item(
        edit, "findMenuItem", QT_TR_NOOP("Find…"), QKeySequence::Find,
        [this] {
            if (ZNMainWindowScriptEditorWindows* w =
                    currentDocument() ? currentDocument()->scriptEditorWindows() : nullptr)
                w->performFindPanelAction();
        },
        [this] { return currentDocument() && currentDocument()->scriptEditorWindows(); }));

    // Both zoom rows go through the document, so canSendDocumentCommand decides whether they are
    // enabled, and they take no action on a window directly.
    t.push_back(documentItem(view, "timelineZoomInMenuItem", QT_TR_NOOP("Zoom In Timeline"),
                             QKeySequence(QStringLiteral("Ctrl+]")), command(ZNDocumentCommand::TimelineZoomIn)));
    t.push_back(documentItem(view, "timelineZoomOutMenuItem", QT_TR_NOOP("Zoom Out Timeline"),
                             QKeySequence(QStringLiteral("Ctrl+[")), command(ZNDocumentCommand::TimelineZoomOut)));

    // Space wherever the focus is outside text: the main window offers the item's key to its own
    // matching before the focused view (the script list would search with it).
    t.push_back(documentItem(playback, "playMenuItem", QT_TR_NOOP("Play/Stop"), QKeySequence(Qt::Key_Space),
                             command(ZNDocumentCommand::HandlePlayStopMenuItem)));
    // The outlet is the key by which menuItem() and the table at the end find this row, so its
    // spelling has to be the same in each place; a rename in one of them would cut the tie
    // silently.
    t.push_back(documentItem(playback, "playSelecteLinesMenuItem", QT_TR_NOOP("Play Selected Lines"),
                             QKeySequence(QStringLiteral("Ctrl+Shift+Return")),
                             command(ZNDocumentCommand::PlaySelectedLines)));
    t.push_back(documentItem(playback, "requestRecordMenuItem", QT_TR_NOOP("Record"),
                             QKeySequence(QStringLiteral("Ctrl+R")), command(ZNDocumentCommand::RequestRecord)));
    // No entry in the outlet table names this row, so its action stays empty and the
    // ZNDocumentCommand pair alone runs and enables it.
    t.push_back(documentItem(playback, "characterRecordingSessionMenuItem", QT_TR_NOOP("Character Recording Session…"),
                             {}, command(ZNDocumentCommand::CharacterRecordingSession)));
    t.push_back(separator(playback));
    // This row and previousLineMenuItem in the Script menu end with the same action name,
    // selectPrevLine:, though their own closures take different routes. Only this one has a key.
    // Two live actions with one key would be ambiguous to Qt, which then triggers neither; the
    // same holds for the next-line pair.
    t.push_back(documentItem(playback, "selectPreviousLineMenuItem", QT_TR_NOOP("Select Previous Line"),
                             QKeySequence(QStringLiteral("Ctrl+Up")), command(ZNDocumentCommand::SelectPrevLine)));
    t.push_back(documentItem(playback, "selectNextLineMenuItem", QT_TR_NOOP("Select Next Line"),
                             QKeySequence(QStringLiteral("Ctrl+Down")), command(ZNDocumentCommand::SelectNextLine)));
    t.push_back(separator(playback));
    // The stepping and seeking keys (W, Q, Ctrl with arrows) are the window's own; the desktop
    // may take Ctrl+Alt with arrows, so every one of them is also here.
    t.push_back(documentItem(playback, "nextFrameMenuItem", QT_TR_NOOP("Next Frame"), {},
                             step([](ZNMainWindow* w) { w->stepToNextFrame(); })));
    t.push_back(documentItem(playback, "previousFrameMenuItem", QT_TR_NOOP("Previous Frame"), {},
                             step([](ZNMainWindow* w) { w->stepToPreviousFrame(); })));
    // The sign gives the direction, as one method serves both ways: Back 10 Seconds holds -10.0
    // and ends in seekBy(-10.0). The numbers are in seconds, not frames.
    for (const auto& [outlet, title, seconds] :
         {std::tuple{"forwardOneSecondMenuItem", QT_TR_NOOP("Forward 1 Second"), 1.0},
          std::tuple{"backOneSecondMenuItem", QT_TR_NOOP("Back 1 Second"), -1.0},
          std::tuple{"forwardTenSecondsMenuItem", QT_TR_NOOP("Forward 10 Seconds"), 10.0},
          std::tuple{"backTenSecondsMenuItem", QT_TR_NOOP("Back 10 Seconds"), -10.0}}) {
        // The value is copied under a new name because a plain capture of a structured binding is
        // not accepted by every language standard. step() then adds the checks for a window and a
        // play controller.
        t.push_back(documentItem(playback, outlet, title, {}, step([s = seconds](ZNMainWindow* w) { w->seekBy(s); })));
    }
    t.push_back(separator(playback));
    // Becomes usable through toggleSelectedLinesPlaybackLooping:, which the table at the end gives
    // it. It is held in a local because the helper has no parameter for checkable, and the table
    // receives a copy.
    MenuEntry loop = unavailable(playback, "loopSelectedLinesMenuItem", QT_TR_NOOP("Loop Selected Lines"));
    loop.checkable = true;
    t.push_back(loop);
    // This is the row of the submenu itself, not of a rate. Its title has to be the same text as
    // rateMenu below, since the rate rows find their submenu by title, and it stands ahead of them
    // in the table.
    MenuEntry rates = unavailable(playback, "playbackRateSubMenuItem", QT_TR_NOOP("Playback Rate"));
    rates.kind = Kind::RateSubmenu;
    t.push_back(rates);

    // --- the document's command set: rates, loop, markers, overlays, project upkeep
    {
        // The general form of fileCommand, with a free choice of menu and an optional key. The row
        // again has no closures that work by themselves, so the action name must be one that the
        // document's command set answers to.
        auto commandItem = [&](const char* menu, const char* outlet, const char* title, const char* action,
                               QKeySequence shortcut = {}, const char* submenu = nullptr) {
            MenuEntry e = unavailable(menu, outlet, title);
            e.shortcut = std::move(shortcut);
            e.action = QLatin1String(action);
            e.submenu = submenu;
            return e;
        };
        const char* rateMenu = QT_TR_NOOP("Playback Rate");
        // The rate items' tags are their indices in the rate menu.
        int rateIndex = 0;
        // The four rates share one action, so the tag is all that tells them apart: 0.5× gets 0,
        // 1× gets 1, 1.5× gets 2 and 2× gets 3. A rate inserted or moved here renumbers those
        // after it, and whatever reads the tags has to change with it.
        for (const auto& [outlet, title] :
             {std::pair{"rateHalfMenuItem", QT_TR_NOOP("0.5×")}, std::pair{"rateNormalMenuItem", QT_TR_NOOP("1×")},
              std::pair{"rateOneAndHalfMenuItem", QT_TR_NOOP("1.5×")},
              std::pair{"rateDoubleMenuItem", QT_TR_NOOP("2×")}}) {
            MenuEntry e = commandItem(playback, outlet, title, "handlePlaybackRateChange:", {}, rateMenu);
            e.checkable = true;
            e.tag = rateIndex++;
            t.push_back(e);
        }
        // Columns are outlet, title, action and key, with a null outlet for a separator. The array
        // type is spelled out, so a null key is allowed in a row, unlike in a list whose type is
        // deduced.
        const std::tuple<const char*, const char*, const char*, const char*> playbackItems[] = {
            {nullptr, nullptr, nullptr, nullptr},
            {"gotoTimecodeMenuItem", QT_TR_NOOP("Go to Timecode…"), "didClickGotoTimecode:", "Ctrl+G"},
            {"locateToStartMenuItem", QT_TR_NOOP("Go to Start"), "locateToStart:", nullptr},
            {"locateToEndMenuItem", QT_TR_NOOP("Go to End"), "locateToEnd:", nullptr},
            {nullptr, nullptr, nullptr, nullptr},
            {"addMarkerMenuItem", QT_TR_NOOP("Add Marker"), "addMarkerFromMainMenu:", nullptr},
            {"previousMarkerMenuItem", QT_TR_NOOP("Previous Marker"), "selectPreviousMarker:", nullptr},
            {"nextMarkerMenuItem", QT_TR_NOOP("Next Marker"), "selectNextMarker:", nullptr},
        };
        for (const auto& [outlet, title, action, shortcut] : playbackItems) {
            if (!outlet)
                t.push_back(separator(playback));
            else
                t.push_back(commandItem(playback, outlet, title, action,
                                        shortcut ? QKeySequence(QString::fromLatin1(shortcut)) : QKeySequence()));
        }
        // Checkable because the row shows a state as well as switching it. It is set on the local
        // before the copy goes into the table.
        MenuEntry navigator =
            commandItem(playback, "markerNavigatorMenuItem", QT_TR_NOOP("Marker Navigator"), "showMarkerNavigator:");
        navigator.checkable = true;
        t.push_back(navigator);
        t.push_back(separator(playback));
        t.push_back(commandItem(playback, "increaseScrollSpeedMenuItem", QT_TR_NOOP("Faster Scrolling Text"),
                                "increaseScrollSpeed:"));
        t.push_back(commandItem(playback, "decreaseScrollSpeedMenuItem", QT_TR_NOOP("Slower Scrolling Text"),
                                "decreaseScrollSpeed:"));
        t.push_back(commandItem(playback, "singleLineHighlightMenuItem", QT_TR_NOOP("Single Line Highlight Preset"),
                                "configureForSingleLineHighlightMode:"));

        // From here to the overlays the rows return to the View menu; they follow the two zoom
        // rows there although the Playback rows were added between them.
        t.push_back(commandItem(view, "resetTrackHeightsMenuItem", QT_TR_NOOP("Reset Track Heights"),
                                "timelineResetTrackHeights:"));
        const char* overlays = QT_TR_NOOP("Overlays");
        // A row with a null title is a separator inside the submenu, and its tag is not used. An
        // outlet column is not needed because the outlet is made from the tag.
        struct OverlayRow {
            int tag;
            const char* title;
        };
        // Each row sends the same action, so the tag is the only thing that says which overlay and
        // which setting was chosen. The tag also becomes part of the outlet name, so changing a
        // number renames the item; numbers must not repeat.
        const OverlayRow overlayRows[] = {
            {1001, QT_TR_NOOP("Scrolling Text")},
            {1002, QT_TR_NOOP("Waveform")},
            {1003, QT_TR_NOOP("Timecode")},
            {1004, QT_TR_NOOP("Ruler")},
            {1005, QT_TR_NOOP("Record Indicator")},
            {0, nullptr},
            {1011, QT_TR_NOOP("Line Preview: Off")},
            {1012, QT_TR_NOOP("Line Preview: Current Line")},
            {1013, QT_TR_NOOP("Line Preview: All Lines")},
            {0, nullptr},
            {1021, QT_TR_NOOP("Countdown: Off")},
            {1022, QT_TR_NOOP("Countdown: Current Line")},
            {1023, QT_TR_NOOP("Countdown: All Lines")},
            {0, nullptr},
            {1031, QT_TR_NOOP("Streamer: Off")},
            {1032, QT_TR_NOOP("Streamer: Current Line")},
            {1033, QT_TR_NOOP("Streamer: All Lines")},
            {1034, QT_TR_NOOP("Streamer: MIDI Triggered")},
            {0, nullptr},
            {1041, QT_TR_NOOP("Character Progress: Off")},
            {1042, QT_TR_NOOP("Character Progress: Current Line")},
            {1043, QT_TR_NOOP("Character Progress: All Lines")},
            {0, nullptr},
            {1051, QT_TR_NOOP("Teleprompter: Off")},
            {1052, QT_TR_NOOP("Teleprompter: Current Line")},
            {1053, QT_TR_NOOP("Teleprompter: All Lines")},
            {0, nullptr},
            {1061, QT_TR_NOOP("Upper Picture Mask")},
            {1062, QT_TR_NOOP("Lower Picture Mask")},
            {1071, QT_TR_NOOP("Mask: Off")},
            {1072, QT_TR_NOOP("Mask: Current Line")},
            {1073, QT_TR_NOOP("Mask: All Lines")},
            {0, nullptr},
            {1081, QT_TR_NOOP("Line Progress: Off")},
            {1082, QT_TR_NOOP("Line Progress: Bar")},
            {1083, QT_TR_NOOP("Line Progress: Counter")},
        };
        for (const OverlayRow& row : overlayRows) {
            // The title is tested first, as the null in a separator row must not reach
            // commandItem. The separator needs the submenu set as well, or the line would land in
            // the View menu itself.
            if (!row.title) {
                MenuEntry e = separator(view);
                e.submenu = overlays;
                t.push_back(e);
                continue;
            }
            // The outlet is passed as a placeholder and replaced on the next line, because it is
            // put together at run time: tag 1011 gives "overlay1011MenuItem". The field is a
            // QString that owns its text, so this is as lasting as an outlet taken from a literal.
            MenuEntry e = commandItem(view, "", row.title, "didClickOverlayMenuItem:", {}, overlays);
            e.outlet = QStringLiteral("overlay%1MenuItem").arg(row.tag);
            e.checkable = true;
            // Without the tag the receiver of didClickOverlayMenuItem: could not tell Line
            // Preview: Off from Streamer: Off.
            e.tag = row.tag;
            t.push_back(e);
        }

        // The action name is written without the closing colon that its neighbours have. It is an
        // identifier, so the punctuation is part of it.
        t.push_back(commandItem(project, "saveSnapshotMenuItem", QT_TR_NOOP("Save Snapshot"), "saveSnapshot"));
        t.push_back(commandItem(project, "openSnapshotDirMenuItem", QT_TR_NOOP("Show Snapshots"), "openSnapshotDir:"));
        t.push_back(commandItem(project, "removeSnapshotsMenuItem", QT_TR_NOOP("Delete Snapshots of This Project…"),
                                "removeSnapshotsOfProject:"));
        t.push_back(separator(project));
        // The two merges are document commands with working closures, unlike the commandItem rows
        // around them. Their action names are added by the outlet table at the end.
        t.push_back(documentItem(project, "mergeSubProjectMenuItem", QT_TR_NOOP("Merge Project…"), {},
                                 command(ZNDocumentCommand::MergeProject)));
        t.push_back(documentItem(project, "mergeOoonaProjectMenuItem", QT_TR_NOOP("Merge Project from Ooona…"), {},
                                 command(ZNDocumentCommand::MergeOoonaProject)));
        t.push_back(commandItem(project, "fpsChangeMenuItem", QT_TR_NOOP("Convert Line Times from 23.976 to 25 fps"),
                                "fpsChange23_976To25:"));
        // The key the first playback's note tells the user to press.
        MenuEntry performance =
            commandItem(project, "highPerformanceModeMenuItem", QT_TR_NOOP("High Performance Playback"),
                        "toggleHighPerformanceMode:", QKeySequence(QStringLiteral("Ctrl+2")));
        // The mode is a switch, so the item can show a check mark beside its title.
        performance.checkable = true;
        t.push_back(performance);
        t.push_back(
            commandItem(project, "localRecordingMenuItem", QT_TR_NOOP("Local Recording…"), "showRecordingSheet:"));
        t.push_back(commandItem(project, "externalServicesMenuItem", QT_TR_NOOP("Outside Services…"),
                                "openExternalServiceConfigSheet:"));
        t.push_back(commandItem(project, "importAssistantMenuItem", QT_TR_NOOP("Automatic Line Detection…"),
                                "didClickImportAssistant:"));

        t.push_back(separator(cloud));
        // The rows from here to the JSON export act on the open project and depend on the
        // document's command set. The ones further down, from Log In on, depend on the cloud
        // client's hooks and need no project.
        t.push_back(commandItem(cloud, "cloudPushMenuItem", QT_TR_NOOP("Upload project..."), "cloudPushProject:"));
        t.push_back(
            commandItem(cloud, "resetCloudVersionMenuItem", QT_TR_NOOP("Reset Cloud Sync Data"), "resetCloudVersion:"));
        t.push_back(
            commandItem(cloud, "resetAllUUIDsMenuItem", QT_TR_NOOP("Reallocate Identifiers"), "resetAllUUIDs:"));
        t.push_back(
            commandItem(cloud, "resetAllCloudDataMenuItem", QT_TR_NOOP("Reset All Cloud Data"), "resetAllCloudData:"));
        t.push_back(commandItem(cloud, "exportLanguageListMenuItem", QT_TR_NOOP("Export Language List…"),
                                "exportLanguageListForZarnelCloud:"));
        t.push_back(commandItem(cloud, "exportJSONFileForCloudMenuItem", QT_TR_NOOP("Export JSON File for Cloud…"),
                                "exportJSONFileForCloud:"));
        // Developers' commands: the host application's start and streamer without the host.
        if (qEnvironmentVariableIsSet("ZN_DEBUG_MENU")) {
            // The variable is read while the table is built, so setting it later has no effect on
            // a table that exists already. Being set is enough, whatever its value. These two rows
            // are the only ones that name the Debug menu, so without the variable the menu has no
            // items.
            t.push_back(
                commandItem(debug, "debugMidiPlayMenuItem", QT_TR_NOOP("Host Start"), "didClickDebugMidiPlay:"));
            t.push_back(commandItem(debug, "debugStreamerMenuItem", QT_TR_NOOP("Host Streamer Trigger"),
                                    "didClickDebugStreamer:"));
        }
    }

    // Log In shows while nobody is logged in, Log Out while someone is.
    auto loggedIn = [this] { return m_cloud.loggedIn && m_cloud.loggedIn(); };
    // A missing loggedIn hook counts as nobody logged in. Without a cloud client Log In is
    // therefore the one of the pair that is visible, but it is disabled because there is no window
    // to show.
    MenuEntry logIn = item(
        cloud, "loginMenuItem", QT_TR_NOOP("Log In…"), {},
        [this] {
            if (m_cloud.showLogInWindow)
                m_cloud.showLogInWindow();
        },
        [this] { return bool(m_cloud.showLogInWindow); });
    // The closure holds its own copy of loggedIn and asks it again each time, so a log-in during
    // the session swaps the two rows at the next validation. Log In and Log Out use opposite
    // answers of one test, so exactly one of them is meant to show.
    logIn.visible = [loggedIn] { return !loggedIn(); };
    t.push_back(logIn);
    // Being logged in both enables and shows this row. The hook that does the work is tested
    // separately when the item fires, as an empty std::function throws when called.
    MenuEntry logOut = item(
        cloud, "logoutMenuItem", QT_TR_NOOP("Log Out"), {},
        [this] {
            if (m_cloud.logOut)
                m_cloud.logOut();
        },
        loggedIn);
    logOut.visible = loggedIn;
    t.push_back(logOut);
    // This and the following Cloud rows are enabled by the presence of their hook alone, not by
    // the log-in state. The hooks are read at each call, so setCloudHooks may come after the table
    // is built.
    t.push_back(item(
        cloud, "importProjectFromCloudMenuItem", QT_TR_NOOP("Open Cloud Project…"), {},
        [this] {
            if (m_cloud.showProjectList)
                m_cloud.showProjectList();
        },
        [this] { return bool(m_cloud.showProjectList); }));
    // The outer key is the page name handed to openPage; the inner pair is the outlet and the
    // title. The key has to be one of the names the hook knows, which CloudHooks lists.
    const std::pair<const char*, std::pair<const char*, const char*>> pages[] = {
        {"account", {"cloudOpenViewAccountPageMenuItem", QT_TR_NOOP("View My Account")}},
        {"teams", {"cloudOpenTeamsPageMenuItem", QT_TR_NOOP("Teams")}},
        {"projects", {"cloudOpenProjectsPageMenuItem", QT_TR_NOOP("Projects")}},
    };
    // The page name is turned into a QString inside the capture, so each closure owns its text and
    // the hook gets the type it takes. The Teams row, for example, ends in openPage("teams").
    for (const auto& [page, entry] : pages)
        t.push_back(item(
            cloud, entry.first, entry.second, {},
            [this, page = QString::fromLatin1(page)] {
                if (m_cloud.openPage)
                    m_cloud.openPage(page);
            },
            [this] { return bool(m_cloud.openPage); }));
    t.push_back(item(
        cloud, "cloudServerMenuItem", QT_TR_NOOP("Choose Server…"), {},
        [this] {
            if (m_cloud.chooseServer)
                m_cloud.chooseServer();
        },
        [this] { return bool(m_cloud.chooseServer); }));

    // Acts on whichever window of the application is active, not on the project window in
    // particular. With no test given the row is always enabled, and with no active window it does
    // nothing.
    t.push_back(item(window, "minimizeMenuItem", QT_TR_NOOP("Minimize"), QKeySequence(QStringLiteral("Ctrl+M")), [] {
        if (QWidget* w = QApplication::activeWindow())
            w->showMinimized();
    }));
    // The document's video window, when the application provides one.
    auto videoWindow = [this]() -> ZNMainWindowVideoWindow* {
        // A dynamic_cast of a null pointer gives null, so a missing document needs no test of its
        // own; a document of another class ends up the same way.
        auto* document = dynamic_cast<ZNShellDocument*>(currentDocument());
        return document ? document->extension<ZNMainWindowVideoWindow>(QString::fromLatin1(kZNVideoWindowExtension))
                        : nullptr;
    };
    // Both closures keep a copy of videoWindow, which in turn holds this, so the window is looked
    // up at each use. Without that extension the row is disabled.
    t.push_back(item(
        window, "showVideoWindowMenuItem", QT_TR_NOOP("Show/Hide Video Window"),
        QKeySequence(QStringLiteral("Ctrl+Alt+V")),
        [videoWindow] {
            if (ZNMainWindowVideoWindow* v = videoWindow())
                v->toggleVideoWindow();
        },
        [videoWindow] { return videoWindow() != nullptr; }));
    t.push_back(documentItem(window, "videoOutputConfigurationMenuItem", QT_TR_NOOP("Video Output Configuration…"), {},
                             command(ZNDocumentCommand::VideoOutputConfiguration)));

    // The first column serves twice: openHelpPage gets it as it stands, and the outlet is derived
    // from it. It is not stored in the entry's action field, so these rows are not offered to the
    // document's command set under that name.
    const std::pair<const char*, const char*> helpItems[] = {
        {"showHelpZarnelUserGuide:", QT_TR_NOOP("Zarnel User Guide")},
        {"showHelpDownloadGuidePage:", QT_TR_NOOP("Tutorials")},
        {"showHelpVideoTourPage:", QT_TR_NOOP("Video Tour")},
        {"showMIDITutorialPage:", QT_TR_NOOP("MIDI Tutorials")},
        {"showHelpDownloadQuickKeyPage:", QT_TR_NOOP("Download Quick-Key Sets")},
        {"showHelpConformingSupportPage:", QT_TR_NOOP("Conforming Help")},
        {"showHelpZarnelSupportPage:", QT_TR_NOOP("Zarnel Support")},
        {"showHelpSupportSite:", QT_TR_NOOP("Feedback and Support Site")},
        {"showHelpContactSupportPage:", QT_TR_NOOP("Contact Support…")},
    };
    for (const auto& [action, title] : helpItems) {
        // Help needs neither a project nor a hook, so there is no enabling test and the welcome
        // flag is set. The name is copied into the closure as a QString, since the loop variable
        // is gone when the item fires.
        MenuEntry e = item(
            help, "", title, {}, [this, action = QString::fromLatin1(action)] { openHelpPage(action); }, {}, true);
        // chopped(1) drops the closing colon, so "showMIDITutorialPage:" becomes
        // "showMIDITutorialPageMenuItem". A name added without a colon would lose its last letter
        // instead.
        e.outlet = QString::fromLatin1(action).chopped(1) + QLatin1String("MenuItem");
        t.push_back(e);
    }
    t.push_back(separator(help, true));
    t.push_back(item(
        help, "aboutMenuItem", QT_TR_NOOP("About Zarnel"), {}, [this] { showAboutZarnelWindow(); }, {}, true));
    // Offered in both windows and always enabled; showSystemInfo() itself decides between a sheet
    // on the project's window and a window of its own.
    t.push_back(item(
        help, "systemInfoMenuItem", QT_TR_NOOP("System Information…"), {}, [this] { showSystemInfo(); }, {}, true));
    // The existing items the document's command set answers for, by outlet.
    const std::pair<const char*, const char*> actions[] = {
        {"saveMenuItem", "saveDocument:"},
        {"saveAsMenuItem", "saveDocumentAs:"},
        {"duplicateMenuItem", "duplicateDocument:"},
        {"revertMenuItem", "revertDocumentToSaved:"},
        {"advancedPasteMenuItem", "advancedPaste:"},
        {"addLineMenuItem", "addLine:"},
        {"addSceneMenuItem", "addScene:"},
        {"cutMenuItem", "cut:"},
        {"copyMenuItem", "copy:"},
        {"pasteMenuItem", "paste:"},
        {"deleteSelectionMenuItem", "deleteSelectedNode:"},
        {"deleteSceneMenuItem", "deleteScene:"},
        {"deleteLineMenuItem", "deleteLine:"},
        {"toggleDetailEditorMenuItem", "toggleScriptDetailEditor:"},
        {"doneSelectedLinesMenuItem", "doneSelectedLines:"},
        {"undoneSelectedLinesMenuItem", "undoneSelectedLines:"},
        {"expandAllScenesMenuItem", "expandAllScenes:"},
        {"collapseAllScenesMenuItem", "collapseAllScenes:"},
        {"previousLineMenuItem", "selectPrevLine:"},
        {"nextLineMenuItem", "selectNextLine:"},
        {"previousSceneMenuItem", "selectPreviousScene:"},
        {"nextSceneMenuItem", "selectNextScene:"},
        {"previousLineOfCharacterMenuItem", "selectPrevLineOfSelectedCharacter:"},
        {"nextLineOfCharacterMenuItem", "selectNextLineOfSelectedCharacter:"},
        {"spotStartMenuItem", "spotLineStart:"},
        {"spotEndMenuItem", "spotLineEnd:"},
        {"resetWordTimesByLengthMenuItem", "resetWordTimesByWordLength:"},
        {"resetWordTimesEvenlyMenuItem", "resetWordTimesEvenly:"},
        {"adjustNotToOverlapMenuItem", "adjustDurationNotToOverlap:"},
        {"adjustToNextStartsMenuItem", "adjustCurrentlySelectedFilmedLineEndTimesToNextStartTimes"},
        {"splitSceneMenuItem", "splitScene:"},
        {"splitSceneAtCurrentTimeMenuItem", "splitSceneFromCurrentTime:"},
        {"mergeScenesMenuItem", "mergeScenes:"},
        {"splitLineMenuItem", "splitLine:"},
        {"mergeLinesMenuItem", "mergeSelectedLine:"},
        {"timelineZoomInMenuItem", "timelineZoomIn:"},
        {"timelineZoomOutMenuItem", "timelineZoomOut:"},
        {"playMenuItem", "handlePlayStopMenuItem:"},
        {"playSelecteLinesMenuItem", "playSelectedLines:"},
        {"requestRecordMenuItem", "requestRecord:"},
        {"selectPreviousLineMenuItem", "selectPrevLine:"},
        {"selectNextLineMenuItem", "selectNextLine:"},
        {"loopSelectedLinesMenuItem", "toggleSelectedLinesPlaybackLooping:"},
        {"playbackRateSubMenuItem", kZNPlaybackRateSubmenuAction},
        {"exportVideoMenuItem", "exportVideo:"},
        {"exportAudioOnlyMenuItem", "exportAudioOnly:"},
        {"exportForSyncAnalysisMenuItem", "exportForSyncAnalysis:"},
        {"mergeSubProjectMenuItem", "mergeSubProject:"},
        {"mergeOoonaProjectMenuItem", "mergeOoonaProject:"},
        {"validateProjectMenuItem", "startValidateProject:"},
        {"videoOutputConfigurationMenuItem", "openVideoOutputConfiguration:"},
    };
    // Fills in the action names by outlet, by reference so that the rows in t are changed and not
    // copies. It has to run after the last row has been added. An outlet in the list that matches
    // no row is passed over without a word, and a row made by unavailable would then have nothing
    // to carry it out.
    for (MenuEntry& e : t) {
        for (const auto& [outlet, action] : actions) {
            // The empty test protects names set while the row was built and lets the first match
            // win. For example, cutMenuItem arrives with no action and leaves with "cut:", while
            // gotoTimecodeMenuItem keeps its didClickGotoTimecode:. Separators have an empty
            // outlet and match no entry.
            if (e.action.isEmpty() && e.outlet == QLatin1String(outlet))
                e.action = QLatin1String(action);
        }
    }
    // Many of the stored closures hold this, so the table must not outlive the delegate. The
    // fields key and keyTable are still unset at this point; they are found at the first
    // validation, from the action names given above.
    return t;
}

} // namespace zn
