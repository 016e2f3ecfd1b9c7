/*
 * Builds the small project the report tests run on and reads finished reports back. The objects
 * are inserted into the caller's context and linked there, so the fixture itself holds only bare
 * pointers. HTML goes through a Python process running html5lib; for a rendered report a headless
 * browser builds the DOM first, which is written beside the report and then read by that same
 * parser. A child process that fails shows up as a failed expectation, and the result lists still
 * get one entry per input path.
 */
#include "ReportFixture.h"

#include "Models/ZNCharacter.h"
#include "Models/ZNFilmedLine.h"
#include "Models/ZNLanguage.h"
#include "Models/ZNNoteArchive.h"
#include "Models/ZNProject.h"
#include "Models/ZNScene.h"
#include "Models/ZNSpokenLine.h"
#include "Platform/ObjectGraph/ObjectContext.h"
#include "Support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <unistd.h>

#include <gtest/gtest.h>

namespace zn::test {

namespace {

// Default and secondary are set as opposites, so a caller has to pass true for exactly one
// language of a project.
ZNLanguage* addLanguage(ObjectContext& c, const QString& code, const QString& name, bool isDefault)
{
    auto* language = c.insert<ZNLanguage>();
    language->setCode(code);
    language->setName(name);
    language->setIsDefault(isDefault);
    language->setIsSecondary(!isDefault);
    language->setDelimiter(QStringLiteral(" "));
    language->setUseDelimeterBetweenWords(true);
    return language;
}

// Prints one JSON array with an object per file, in argument order. Turning the namespace off lets
// iter('table') match plain tag names. Cells are the direct td and th children of a row, with the
// text of nested elements joined. Spans are counted by their whole class attribute: class="a b"
// counts under "a b", and a span without a class under the empty string.
const char* kParser = R"PY(
import sys, json, html5lib
def text(el):
    return ''.join(el.itertext())
def read(path):
    parser = html5lib.HTMLParser(namespaceHTMLElements=False)
    with open(path, 'rb') as f:
        doc = parser.parse(f.read().decode('utf-8'))
    out = {'errors': [e[1] for e in parser.errors], 'tables': [], 'spans': {}, 'imgs': []}
    for table in doc.iter('table'):
        out['tables'].append([[text(c) for c in tr if c.tag in ('td', 'th')] for tr in table.iter('tr')])
    for tag in ('h1', 'h2', 'h3', 'p', 'title'):
        out[tag] = [text(e) for e in doc.iter(tag)]
    for span in doc.iter('span'):
        cls = span.get('class', '')
        out['spans'][cls] = out['spans'].get(cls, 0) + 1
    out['imgs'] = [img.get('src') for img in doc.iter('img')]
    out['bold'] = [text(e) for e in doc.iter('b')]
    return out
print(json.dumps([read(path) for path in sys.argv[1:]]))
)PY";

} // namespace

ZNLanguage* addEnglish(ObjectContext& c)
{
    return addLanguage(c, QStringLiteral("en"), QStringLiteral("English"), true);
}

ZNScene* addScene(ObjectContext& c, ZNProject* project, const QString& name, double start, const QString& uuid)
{
    auto* scene = c.insert<ZNScene>();
    scene->setProject(project);
    scene->setName(name);
    scene->setStart(start);
    scene->setUuid(uuid);
    return scene;
}

// The uuid comes from the order, so order 2 gives "C-2", which the filter tests rely on. Two
// characters with the same order would share a uuid.
ZNCharacter* addCharacter(ObjectContext& c, ZNProject* project, const QString& name, double order)
{
    auto* character = c.insert<ZNCharacter>();
    character->setName(name);
    character->setOrder(order);
    character->setUuid(QStringLiteral("C-") + QString::number(order));
    Q_UNUSED(project)
    return character;
}

// Starts from a filmed line without spoken lines, so the texts alone decide which languages it
// has; with no texts it stays without any. The first text is created with a forced duration, the
// others without. The done flag is set on each spoken line, not on the filmed line.
ZNFilmedLine* addLine(ZNScene* scene, ZNCharacter* character, double start, double duration,
                      const std::vector<std::pair<ZNLanguage*, QString>>& texts, bool done)
{
    ZNFilmedLine* line = ZNFilmedLine::filmedLineWithoutSpokenLinesForCharacter(character, scene, start, QString());
    bool first = true;
    for (const auto& [language, text] : texts) {
        ZNSpokenLine* spoken = first ? ZNSpokenLine::spokenLineWithForcedDuration(text, line, duration, language, false)
                                     : ZNSpokenLine::spokenLine(text, line, duration, language);
        spoken->setDone(done);
        first = false;
    }
    return line;
}

ReportFixture buildReportFixture(ObjectContext& c, float frameRate, bool dropFrame)
{
    ReportFixture f;
    f.project = c.insert<ZNProject>();
    f.project->setName(QStringLiteral("Report fixture"));
    f.project->setTimeCodeOptionWithFramerate(frameRate, dropFrame);
    f.en = addLanguage(c, QStringLiteral("en"), QStringLiteral("English"), true);
    f.fr = addLanguage(c, QStringLiteral("fr"), QStringLiteral("French"), false);
    // The characters are numbered Anna, A/B\C, Tom, but speak in the order Anna, Tom, A/B\C, Anna,
    // so sorting by character cannot pass for sorting by time.
    f.anna = addCharacter(c, f.project, QStringLiteral("ANNA"), 0);
    f.slash = addCharacter(c, f.project, QStringLiteral("A/B\\C"), 1);
    f.tom = addCharacter(c, f.project, kTomName, 2);
    f.opening = addScene(c, f.project, QStringLiteral("Opening & <intro>"), 10.0, QStringLiteral("S-1"));
    f.empty = addScene(c, f.project, QStringLiteral("Empty"), 100.0, QStringLiteral("S-2"));
    // The lines run 10–12, 14–17, 18–19.5 and 22–23 s: none overlap, and all begin at or after the
    // scene's start of 10 s. Tests that sort by time or compare time codes depend on these values.
    f.lines[0] = addLine(f.opening, f.anna, 10.0, 2.0,
                         {{f.en, QStringLiteral("Hello there")}, {f.fr, QStringLiteral("Bonjour")}}, true);
    f.lines[0]->setNote(ZNNoteArchive::archive(ZNStyledText(QStringLiteral("mind the <gap> & \"run\""))));
    f.lines[1] = addLine(f.opening, f.tom, 14.0, 3.0,
                         {{f.en, QStringLiteral("Who's <there> & why")}, {f.fr, QStringLiteral("Qui")}});
    f.lines[2] = addLine(f.opening, f.slash, 18.0, 1.5, {{f.fr, QStringLiteral("Seulement")}});
    f.lines[3] =
        addLine(f.opening, f.anna, 22.0, 1.0, {{f.en, QStringLiteral("Bye")}, {f.fr, QStringLiteral("Salut")}});
    c.processPendingChanges();
    return f;
}

// The tool writes its whole set into a folder under the test's own temporary directory, and only
// the matching names are copied on. QFile::copy does not overwrite, so a name that is already in
// the target folder keeps its old content and is missing from the answer.
QStringList ReportSheetTest::copyToolArchives(const QString& folder, const QString& suffix, const QStringList& leftOut)
{
    const QDir made(dir.filePath(QStringLiteral("tool-archives")));
    QStringList copied;
    if (!made.mkpath(QStringLiteral(".")))
        return copied;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZN_KEYED_ARCHIVE_TOOL), QStringLiteral("write"), made.path()});
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QDir().mkpath(folder);
    for (const QString& name : made.entryList({u'*' + suffix}, QDir::Files))
        if (!leftOut.contains(name) && QFile::copy(made.filePath(name), QDir(folder).filePath(name)))
            copied << name;
    return copied;
}

void ReportSheetTest::SetUp()
{
    drainEvents();
    // Set before the fixture goes into the document's context, so that those changes are made with
    // the setting already off.
    defaults.setBool(QStringLiteral("zn_autosave_snapshot_enabled"), false);
    dialogs = installScriptedDialogs();
    alerts = installScriptedAlerts();
    fixture = buildReportFixture(*document.managedObjectContext());
    // Comes after the fixture, whose project is then already in the context to be found.
    document.findOrCreateProject();
}

std::vector<QJsonObject> parseHTML(const QStringList& paths)
{
    // One interpreter for them all: loading the parser takes longer than a parse.
    QProcess python;
    // With -c the paths land in sys.argv from index 1, which is where the script starts reading.
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QString::fromLatin1(kParser)} + paths);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    std::vector<QJsonObject> parsed;
    for (const QJsonValue& page : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        parsed.push_back(page.toObject());
    EXPECT_EQ(parsed.size(), static_cast<std::size_t>(paths.size()));
    // The size is checked and then forced: if the interpreter fails, the test fails, but callers
    // still get one empty object per path, and front() in the single-file form stays valid.
    parsed.resize(paths.size());
    return parsed;
}

QJsonObject parseHTML(const QString& path)
{
    return parseHTML(QStringList{path}).front();
}

namespace {

// The engine and the arguments it needs to run headless.
std::pair<QString, QStringList> browserEngine()
{
    // The headless shell needs no extra flag, while the full browser has to be told. With neither
    // installed the path is empty, which is what missingBrowserEngine() looks for.
    if (QString shell = QStandardPaths::findExecutable(QStringLiteral("chromium-headless-shell")); !shell.isEmpty())
        return {shell, {}};
    return {QStandardPaths::findExecutable(QStringLiteral("chromium")), {QStringLiteral("--headless")}};
}

} // namespace

void expectMatchesGolden(const QByteArray& bytes, const QString& name)
{
    const QString path = QStringLiteral(ZN_REPORT_GOLDENS_DIR "/") + name;
    const bool update = qEnvironmentVariableIsSet("ZN_UPDATE_GOLDENS");
    // Both cases write the file, but only a requested update passes. A golden that was merely
    // missing also fails the test, so a new report cannot go unnoticed on its first run.
    if (update || !QFile::exists(path)) {
        QDir().mkpath(QStringLiteral(ZN_REPORT_GOLDENS_DIR));
        QFile golden(path);
        // ASSERT macros return from this function only; the calling test carries on after a
        // failure here.
        ASSERT_TRUE(golden.open(QIODevice::WriteOnly) && golden.write(bytes) == bytes.size());
        if (!update)
            ADD_FAILURE() << "no golden report yet; wrote " << path.toStdString();
        return;
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Both sides are raw bytes, read without text translation, so line endings count too.
    EXPECT_EQ(bytes.toStdString(), golden.readAll().toStdString()) << name.toStdString();
}

QString missingBrowserEngine()
{
    return browserEngine().first.isEmpty()
               ? QStringLiteral("neither chromium-headless-shell nor chromium is installed (scripts/setup)")
               : QString();
}

std::vector<QJsonObject> renderHTML(const QStringList& paths)
{
    // One engine for every file, each in a frame of its own: its start-up takes seconds, its
    // parse of a page a moment. A frame parses its file as a page of its own (its own document
    // type, its own mode); the frame page serialises each as the engine's --dump-dom does, and
    // percent-encodes the lot so that no text of the files is taken for its markup.
    QTemporaryDir scratch;
    QString frames;
    // The URL is percent-encoded first and HTML-escaped second because it ends up in a quoted
    // attribute: an & in a file name becomes &amp;. Each template takes a single arg call, so a
    // %20 in a path is not mistaken for a placeholder.
    for (const QString& path : paths)
        frames += QStringLiteral("<iframe src=\"%1\"></iframe>\n")
                      .arg(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())
                               .toString(QUrl::FullyEncoded)
                               .toHtmlEscaped());
    QFile page(scratch.filePath(QStringLiteral("frames.html")));
    EXPECT_TRUE(page.open(QIODevice::WriteOnly));
    // The window's load event waits for the frames, so their documents are complete when read.
    // outerHTML leaves out the document type, which is therefore serialised separately; a page
    // without one gets none. The dumps follow the order of the frames, and so that of the paths.
    page.write(QStringLiteral(R"(<!DOCTYPE html>
<html><head><script>
window.addEventListener("load", () => {
    const dumps = [];
    for (const frame of document.querySelectorAll("iframe")) {
        const d = frame.contentDocument;
        dumps.push((d.doctype ? new XMLSerializer().serializeToString(d.doctype) + "\n" : "") +
                   d.documentElement.outerHTML);
    }
    document.getElementById("dumps").textContent = encodeURIComponent(JSON.stringify(dumps));
});
</script></head><body><pre id="dumps"></pre>
%1</body></html>
)")
                   .arg(frames)
                   .toUtf8());
    // Closing flushes the page to disk before the browser opens it.
    page.close();

    auto [engine, arguments] = browserEngine();
    // Its sandbox refuses to start as root.
    if (geteuid() == 0)
        arguments << QStringLiteral("--no-sandbox");
    // Without file access between files, each file: frame counts as a foreign origin and the
    // script could not reach its document. The profile lives in the scratch folder, so the run
    // touches no user's browser data and is removed with it.
    arguments << QStringLiteral("--disable-gpu") << QStringLiteral("--allow-file-access-from-files")
              << QStringLiteral("--user-data-dir=") + scratch.filePath(QStringLiteral("profile"))
              << QStringLiteral("--dump-dom") << QUrl::fromLocalFile(page.fileName()).toString();
    QProcess browser;
    browser.start(engine, arguments);
    EXPECT_TRUE(browser.waitForFinished(120000));
    EXPECT_EQ(browser.exitCode(), 0) << browser.readAllStandardError().toStdString();
    const QByteArray dom = browser.readAllStandardOutput();
    // In the encoded dump every < is written as %3C, so the first closing tag after this marker is
    // the real end. Output that does not parse as a JSON array gives an empty one, and the size
    // check then prints the whole DOM.
    const QByteArray open = "<pre id=\"dumps\">";
    const qsizetype start = dom.indexOf(open) + open.size();
    const QJsonArray dumps =
        QJsonDocument::fromJson(QByteArray::fromPercentEncoding(dom.mid(start, dom.indexOf("</pre>", start) - start)))
            .array();
    EXPECT_EQ(dumps.size(), paths.size()) << dom.toStdString();
    QStringList dumped;
    for (qsizetype i = 0; i < paths.size() && i < dumps.size(); ++i) {
        // A report "a.html" gets its dump in "a.html.dom.html". The file closes at the end of each
        // round, so it is complete before the parser reads it.
        QFile file(paths[i] + QStringLiteral(".dom.html"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(dumps[i].toString().toUtf8());
        dumped << file.fileName();
    }
    std::vector<QJsonObject> rendered = parseHTML(dumped);
    // Fewer dumps than paths leave empty objects at the end, so callers can index by path.
    rendered.resize(paths.size());
    return rendered;
}

} // namespace zn::test
