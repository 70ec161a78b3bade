// The HTML form of a template screen: the exact text for each kind of field, escaping of
// host data and names, the folder the file may be written to, and failures reported.

#include "support/ScriptedPrompter.h"
#include "support/TestSupport.h"
#include "uOvAdmin.h"
#include "uTwActionNodes.h"
#include "uTwHtml.h"

#include "platform/ByteString.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One field of a test screen: position, length, attribute, host data and the Desc that names it in
// the form; Type stays htDefault unless a case wants an output or variable link.
struct TFieldDef {
    int Row, Col, Len;
    TORVFieldAttribute Attr;
    std::string Data;
    std::string Desc;
    THTMLType Type = htDefault;
};

// Attribute values given as protection, intensity, display; in the expected forms protected fields
// print as text, unprotected ones as INPUT elements, and attNonDisplay turns an input into a
// PASSWORD box and text into blanks.
const TORVFieldAttribute Text { attProtected, attNormal, attDisplay };
const TORVFieldAttribute BoldText { attProtected, attHigh, attDisplay };
const TORVFieldAttribute HiddenText { attProtected, attNormal, attNonDisplay };
const TORVFieldAttribute Input { attUnProtected, attNormal, attDisplay };
const TORVFieldAttribute HiddenInput { attUnProtected, attNormal, attNonDisplay };

// Reads in binary so the CRLF line ends survive; a file that cannot be opened yields an empty
// string, so comparisons fail instead of throwing.
std::string ReadAll(const std::string& Path)
{
    std::ifstream in(Path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const QString& Path)
{
    return QFileInfo::exists(Path);
}

// A manager whose application writes forms into a scratch folder.
class TwHtmlTest : public ::testing::Test {
protected:
    // Scratch folder for every file a test writes; relative form names resolve inside it.
    QTemporaryDir Dir;
    TOVAdmin Manager { nullptr };

    // A fatal failure here skips the test body, so no test runs without the scratch folder.
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        Manager.App()->SetHTMLDirectory(Dir.path().toStdString());
        // The expected Head posts to "Default.asp", which holds only while FormAction is the
        // application's default script.
        Manager.FormAction = Manager.App()->DefaultAsp();
    }

    // Each field gets the screen as owner and parent, and the screen gets the application, so
    // GetFields sees every field; no test deletes these nodes.
    THostScreen* Screen(const std::vector<TFieldDef>& Fields, const std::string& Desc = "Main")
    {
        auto* screen = new THostScreen(Manager.App());
        screen->SetParentComponent(Manager.App());
        screen->SetDesc(Desc);
        for (const TFieldDef& field : Fields) {
            auto* f = new THostScreenField(screen);
            f->SetParentComponent(screen);
            f->SetRow(field.Row);
            f->SetCol(field.Col);
            f->SetLen(field.Len);
            f->SetAttr(field.Attr);
            // Data is assigned to the member directly; it is the host text the form shows or uses
            // as an input's value.
            f->Data = field.Data;
            f->SetDesc(field.Desc);
            f->HTMLType = field.Type;
        }
        return screen;
    }

    // Builds the form text only, without writing a file; each call adds another screen named
    // "Main" to the application.
    std::string Form(const std::vector<TFieldDef>& Fields)
    {
        std::string text;
        Manager.BuildHTML(*Screen(Fields)->GetFields(), text);
        return text;
    }

    // Joins with '/' and no normalisation, so results compare equal to paths GenerateHTML and the
    // dialog report.
    std::string InDir(const std::string& Name) const
    {
        return (Dir.path() + "/" + QString::fromStdString(Name)).toStdString();
    }
};

// Opening every expected form shares: the form element, three hidden inputs and the pre block,
// each line ending in CRLF.
const std::string Head = "<FORM NAME=\"TWForm\" ACTION=\"Default.asp\" METHOD=POST>\r\n"
                         "<INPUT TYPE=HIDDEN NAME=\"TWFN\" VALUE=\"\">\r\n"
                         "<INPUT TYPE=HIDDEN NAME=\"TWCSR\" VALUE=\"\">\r\n"
                         "<INPUT TYPE=HIDDEN NAME=\"TWSID\" VALUE=\"0\">\r\n"
                         "<pre>\r\n";
// A written file ends with one more CRLF after this tail, as the empty-screen test shows.
const std::string Tail = "</pre>\r\n</FORM>\r\n";

// What a browser's tokenizer makes of an HTML file (tests/fixtures/workbench/html_tags.py).
std::string ParsedEvents(const std::string& File)
{
    // Runs the fixture script with the system python3; its output has "start tag", indented
    // "attr=value", "text ..." and "end tag" lines, which the tests search for.
    QProcess p;
    p.start("/usr/bin/python3",
        { QString::fromStdString(FixturePath("workbench/html_tags.py")), QString::fromStdString(File) });
    // A timeout after 30 seconds or a nonzero exit returns text no search matches, and the failing
    // expectation then prints the script's stderr.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return "python failed: " + p.readAllStandardError().toStdString();
    return p.readAllStandardOutput().toStdString();
}

TEST_F(TwHtmlTest, FormOfEveryFieldKindMatchesTheHandWrittenFile)
{
    // One field of each kind: bold text, input, hidden input, output link, a variable link without
    // a Desc, non-display text and a four-value bypass input.
    THostScreen* screen = Screen({
        { 1, 2, 6, BoldText, "Menu", "title" },
        { 1, 10, 8, Input, "", "USER" },
        { 1, 20, 8, HiddenInput, "secret", "PASS" },
        { 3, 1, 4, Text, "42", "TOTAL", htOutput },
        { 3, 10, 5, Text, "abc", "", htVariable },
        { 4, 1, 3, HiddenText, "xyz", "gone" },
        { 4, 10, 4, TORVFieldAttribute { attUnProtected, attByPass, attNormal, attDisplay }, "by", "skip" },
    });
    // The name is relative to the HTML directory set in SetUp.
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "form.htm"));
    const std::string expected = FixturePath("workbench/html_form_all_kinds.htm");
    // Compared byte for byte, so spacing and line ends must match the fixture exactly.
    EXPECT_EQ(ReadAll(InDir("form.htm")), ReadAll(expected));
    // The hand-written file itself reads as the intended elements.
    const std::string events = ParsedEvents(expected);
    EXPECT_NE(events.find("start a\n  href=out:TOTAL\ntext 42  \nend a\n"), std::string::npos) << events;
    EXPECT_NE(events.find("start input\n  type=PASSWORD\n  maxlength=8\n  size=8\n  name=PASS\n  value=secret\n"),
        std::string::npos);
}

TEST_F(TwHtmlTest, SingleFieldForms)
{
    // Bodies sit between Head and Tail; a text field at column C follows C blanks, as in bold
    // "Menu" at row 3 column 5 after two CRLFs closing rows 1 and 2.
    struct {
        const char* What;
        std::vector<TFieldDef> Fields;
        std::string Body;
    } cases[] = {
        { "input at the first cell", { { 1, 1, 8, Input, "", "USER" } },
            "<INPUT TYPE=\"TEXT\" MAXLENGTH=\"8\" SIZE=\"8\" NAME=\"USER\" VALUE=\"\">" },
        { "bold text two rows down", { { 1, 1, 2, Text, "ab", "x" }, { 3, 5, 6, BoldText, "Menu", "m" } },
            " ab\r\n\r\n     <b>Menu  </b>" },
        { "output link", { { 1, 1, 4, Text, "42", "TOTAL", htOutput } }, " <a href=\"out:TOTAL\">42  </a>" },
        { "variable link named by position", { { 2, 3, 3, Text, "v", "", htVariable } },
            "\r\n   <a href=\"var:R2C3\">v  </a>" },
        { "non-display input", { { 1, 1, 4, HiddenInput, "pw", "P" } },
            "<INPUT TYPE=\"PASSWORD\" MAXLENGTH=\"4\" SIZE=\"4\" NAME=\"P\" VALUE=\"pw\">" },
        { "invisible input",
            { { 1, 1, 4, TORVFieldAttribute { attUnProtected, attInvisible, attDisplay }, "pw", "P" } },
            "<INPUT TYPE=\"PASSWORD\" MAXLENGTH=\"4\" SIZE=\"4\" NAME=\"P\" VALUE=\"pw\">" },
        { "non-display text keeps its width", { { 1, 1, 3, HiddenText, "abc", "h" } }, "    " },
        { "variable input field is a link", { { 1, 1, 2, Input, "in", "V", htVariable } },
            " <a href=\"var:V\">in</a>" },
    };
    // A variable field without a Desc is named by its position: row 2, column 3 gives "var:R2C3".
    for (const auto& c : cases) {
        EXPECT_EQ(Form(c.Fields), Head + c.Body + Tail) << c.What;
    }
}

TEST_F(TwHtmlTest, ManagerSettingsShapeTheForm)
{
    const std::vector<TFieldDef> fields { { 1, 1, 4, Text, "42", "TOTAL", htOutput } };
    // With LinkAttr empty the anchor holds only the field's name, " <a TOTAL>", instead of the
    // href attribute.
    Manager.LinkAttr.clear();
    EXPECT_EQ(Form(fields), Head + " <a TOTAL>42  </a>" + Tail);

    // A manager built with 2 as its second argument gives, for no fields, Head followed only by
    // "</pre>\r\n", with no closing FORM line.
    TOVAdmin runTime(nullptr, 2);
    runTime.FormAction = "Default.asp";
    std::string text;
    THostFields none;
    runTime.BuildHTML(none, text);
    EXPECT_EQ(text, Head + "</pre>\r\n");
}

TEST_F(TwHtmlTest, EmptyScreenGivesAnEmptyForm)
{
    THostScreen* screen = Screen({});
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "empty.htm"));
    // Even an empty screen writes the full opening and closing plus the file's final CRLF.
    EXPECT_EQ(ReadAll(InDir("empty.htm")), Head + Tail + "\r\n");
}

TEST_F(TwHtmlTest, HostileDataAndNamesStayText)
{
    // The action, data and name each hold a quote and markup, so any unescaped character would add
    // a tag or an attribute.
    Manager.FormAction = "x.asp\"><script>alert(1)</script>";
    const std::string data = "</pre><b>'&\"";
    const std::string name = "N\" onfocus=\"evil()";
    THostScreen* screen = Screen({
        { 1, 1, 20, Text, data, "t" },
        { 2, 1, 20, Text, data, name, htOutput },
        { 3, 1, 20, Input, data, name },
    });
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "hostile.htm"));
    const std::string events = ParsedEvents(InDir("hostile.htm"));
    std::vector<std::string> tags;
    std::istringstream lines(events);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("start ", 0) == 0 || line.rfind("end ", 0) == 0)
            tags.push_back(line);
    // Exactly these tags: the three hidden inputs, one anchor and one input, so nothing in the
    // data or names started an element.
    const std::vector<std::string> expected { "start form", "start input", "start input", "start input", "start pre",
        "start a", "end a", "start input", "end pre", "end form" };
    EXPECT_EQ(tags, expected) << events;
    // The data is 12 characters, so the field of length 20 shows it followed by 8 blanks.
    const std::string padded = data + std::string(20 - data.size(), ' ');
    // The action attribute decodes back to the whole FormAction string, quote and script tag
    // included.
    EXPECT_NE(events.find("  action=" + Manager.FormAction + "\n"), std::string::npos) << events;
    // The script prints CR and LF as backslash escapes; row 1's text sits between the line ends as
    // plain text.
    EXPECT_NE(events.find("text \\r\\n " + padded + "\\r\\n \n"), std::string::npos) << events;
    EXPECT_NE(events.find("  href=out:" + name + "\ntext " + padded + "\n"), std::string::npos) << events;
    // The input's name and value decode back to the exact strings, so the quote did not close the
    // attribute.
    EXPECT_NE(events.find("  name=" + name + "\n  value=" + data + "\n"), std::string::npos) << events;
}

TEST_F(TwHtmlTest, FileNamesStayInsideTheHtmlFolder)
{
    const std::string dir = Dir.path().toStdString();
    ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
    // Links from inside the folder to places outside it; a name reached through either must be
    // refused even though it looks local.
    ASSERT_TRUE(QFile::link("/tmp", Dir.path() + "/out"));
    ASSERT_TRUE(QFile::link("/tmp/elsewhere.htm", Dir.path() + "/link.htm"));
    struct {
        std::string Name;
        // Backslashes count as separators, ".." is fine while it stays inside, and a sibling
        // folder sharing the prefix ("dir" + "x") is outside; "", "." and "sub/" name no file.
        std::string Target; // empty: refused
    } cases[] = {
        { "a.htm", dir + "/a.htm" },
        { "sub/a.htm", dir + "/sub/a.htm" },
        { "sub\\a.htm", dir + "/sub/a.htm" },
        { "sub/../a.htm", dir + "/a.htm" },
        { dir + "/sub/a.htm", dir + "/sub/a.htm" },
        { "../a.htm", "" },
        { "..\\..\\a.htm", "" },
        { "sub/../../a.htm", "" },
        { "/tmp/a.htm", "" },
        { dir + "x/a.htm", "" },
        { "", "" },
        { ".", "" },
        { "sub/", "" },
        { "out/a.htm", "" },
        { "link.htm", "" },
    };
    for (const auto& c : cases) {
        // An empty result means refused; otherwise the absolute path inside the folder.
        EXPECT_EQ(HtmlTargetPath(Dir.path(), QString::fromStdString(c.Name)).toStdString(), c.Target) << c.Name;
    }

    THostScreen* screen = Screen({ { 1, 1, 4, Input, "", "F" } });
    // A sibling of the scratch folder: for a folder "abc" the name given is "../abc-escaped.htm";
    // it must be refused and leave no file behind.
    const QString outside = Dir.path() + "/../" + QFileInfo(Dir.path()).fileName() + "-escaped.htm";
    const std::string escape = "../" + QFileInfo(outside).fileName().toStdString();
    EXPECT_FALSE(Manager.GenerateHTML(*screen->GetFields(), escape));
    EXPECT_FALSE(Exists(outside));
}

// Node text is Windows-1252: the HTML Directory, a form's file and a screen's name held
// there name files by those letters; a name chosen in the dialog goes back into node text
// the same way, or is refused when it has letters node text cannot hold.
TEST_F(TwHtmlTest, FileNamesInNodeTextAreWindows1252)
{
    const QString folder = Dir.filePath(QStringLiteral("Café"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The folder goes into node text through QStringToBytes, so é is stored as the single byte
    // 0xE9 rather than UTF-8's two bytes.
    Manager.App()->SetHTMLDirectory(QStringToBytes(folder));
    ASSERT_EQ(Manager.App()->HTMLDirectory().back(), '\xE9');
    // HTMLFolder turns the node text back into the Unicode path.
    EXPECT_EQ(Manager.HTMLFolder(), folder);

    THostScreen* screen = Screen({ { 1, 1, 4, Input, "", "F" } }, "Men\xFA");
    // The file name is node text too, and the file on disk carries the matching Unicode letters.
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "Se\xF1" "al.htm"));
    EXPECT_TRUE(Exists(folder + QStringLiteral("/Señal.htm")));

    // A form without a file name takes the screen's name.
    auto* model = new THostHTMLModel(screen);
    model->SetParentComponent(screen);
    TScriptedPrompter prompter;
    QString written;
    ASSERT_TRUE(GenerateScreenHtml(Manager, screen, prompter, nullptr, &written)) << prompter.Log.back();
    EXPECT_EQ(model->HtmlFile, "Men\xFA.htm");
    EXPECT_EQ(written, folder + QStringLiteral("/Menú.htm"));
    EXPECT_TRUE(Exists(written));

    // The dialog speaks file names; the name chosen is kept as node text.
    const auto modelOf = [](THostScreen* Screen) -> THostHTMLModel* {
        for (int i = 0; i < Screen->ComponentCount(); ++i)
            if (auto* m = dynamic_cast<THostHTMLModel*>(Screen->Components(i)))
                return m;
        return nullptr;
    };
    THostScreen* other = Screen({}, "Pa\xEDs");
    prompter.Log.clear();
    // The path the scripted dialog returns; it has no extension, so ".htm" is added.
    prompter.File = (folder + QStringLiteral("/Año")).toStdString();
    ASSERT_TRUE(GenerateScreenHtml(Manager, other, prompter, nullptr, &written)) << prompter.Log.back();
    // The first log entry is the save dialog: filter, default extension, and a start path of the
    // folder plus the screen's name.
    EXPECT_EQ(prompter.Log.front(),
              "save:Archivos HTML (*.htm *.html)|htm|" + (folder + QStringLiteral("/País.htm")).toStdString());
    ASSERT_TRUE(modelOf(other));
    // Kept relative to the HTML folder and stored as Windows-1252 bytes.
    EXPECT_EQ(modelOf(other)->HtmlFile, "A\xF1o.htm");
    EXPECT_EQ(written, folder + QStringLiteral("/Año.htm"));
    EXPECT_TRUE(Exists(written));

    // Letters node text cannot hold would name another file: refused, nothing added.
    THostScreen* third = Screen({}, "Third");
    prompter.Log.clear();
    // Cyrillic letters have no Windows-1252 form: the name is refused with an error, no model is
    // added and no file is written.
    prompter.File = (folder + QStringLiteral("/Файл.htm")).toStdString();
    EXPECT_FALSE(GenerateScreenHtml(Manager, third, prompter));
    EXPECT_FALSE(modelOf(third));
    ASSERT_EQ(prompter.Log.size(), 2u);
    EXPECT_EQ(prompter.Log[1].rfind("error:A template keeps file names in Windows-1252", 0), 0u) << prompter.Log[1];
    EXPECT_EQ(QDir(folder).entryList(QDir::Files),
              QStringList({ QStringLiteral("Año.htm"), QStringLiteral("Menú.htm"), QStringLiteral("Señal.htm") }));
}

TEST_F(TwHtmlTest, WriteFailuresAreReported)
{
    // A missing subfolder, a name that is a folder, and an HTML directory that does not exist each
    // return false; the folder stays a folder.
    THostScreen* screen = Screen({ { 1, 1, 4, Input, "", "F" } });
    ASSERT_TRUE(QDir(Dir.path()).mkdir("folder"));
    EXPECT_FALSE(Manager.GenerateHTML(*screen->GetFields(), "missing/form.htm"));
    EXPECT_FALSE(Manager.GenerateHTML(*screen->GetFields(), "folder"));
    EXPECT_TRUE(QFileInfo(Dir.path() + "/folder").isDir());

    Manager.App()->SetHTMLDirectory(InDir("no-such-folder"));
    EXPECT_FALSE(Manager.GenerateHTML(*screen->GetFields(), "form.htm"));
}

// Without an HTML Directory the forms go beside the template file, or into the documents
// folder while the template has no file; never into the program's folder.
TEST_F(TwHtmlTest, WithoutHtmlFolderFormsGoBesideTheTemplateOrIntoDocuments)
{
    TOVAdmin fresh(nullptr);
    EXPECT_EQ(fresh.FormAction, "Default.asp"); // a new template posts to its default script
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A new template's folder is the documents location, or home when that location is empty or
    // not a folder.
    EXPECT_EQ(fresh.HTMLFolder(), documents.isEmpty() || !QFileInfo(documents).isDir() ? QDir::homePath() : documents);
    EXPECT_NE(fresh.HTMLFolder() + "/", ProgramFolder());

    // With no HTML directory, saving the template makes its folder the form folder.
    Manager.App()->SetHTMLDirectory("");
    const std::string templateFile = Dir.filePath("app/screens.twr").toStdString();
    ASSERT_TRUE(QDir(Dir.path()).mkdir("app"));
    Manager.SaveTemplate(templateFile);
    EXPECT_EQ(Manager.HTMLFolder(), Dir.filePath("app"));
    THostScreen* screen = Screen({});
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "form.htm"));
    EXPECT_TRUE(Exists(Dir.filePath("app/form.htm")));
    EXPECT_FALSE(Exists(ProgramFolder() + "form.htm"));

    // Reopened, the template's folder is still the place.
    TOVAdmin reopened(nullptr);
    // The folder comes from the opened file's location, not from anything stored in the template.
    reopened.Open(templateFile);
    EXPECT_EQ(reopened.HTMLFolder(), Dir.filePath("app"));

    // The override wins over the template's folder; it need only exist by the time the form is
    // written.
    Manager.HTMLDirectoryOverride = Dir.path().toStdString() + "/sub";
    ASSERT_TRUE(QDir(Dir.path()).mkdir("sub"));
    ASSERT_TRUE(Manager.GenerateHTML(*screen->GetFields(), "form.htm"));
    EXPECT_TRUE(Exists(Dir.path() + "/sub/form.htm"));
}

// A home without a documents folder (a fresh account, a minimal desktop): a new template's
// forms go into the home folder, and into the documents folder once there is one.
TEST_F(TwHtmlTest, WithoutADocumentsFolderFormsGoIntoTheHomeFolder)
{
    // Both variables are saved so the real account's settings come back at the end; QStandardPaths
    // reads HOME and the config directory to find the documents folder.
    const std::string savedHome = qgetenv("HOME").toStdString();
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const QString home = Dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home + "/.config"));
    setenv("HOME", home.toStdString().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").toStdString().c_str(), 1);
    // Created after the environment changes so it sees the fake home.
    TOVAdmin fresh(nullptr);
    THostScreen* screen = Screen({});
    EXPECT_EQ(fresh.HTMLFolder(), home);
    EXPECT_TRUE(fresh.GenerateHTML(*screen->GetFields(), "Logon.htm"));
    EXPECT_TRUE(Exists(home + "/Logon.htm"));
    ASSERT_TRUE(QDir(home).mkdir("Documents"));
    // The same manager now answers Documents, so the folder is looked up on each call.
    EXPECT_EQ(fresh.HTMLFolder(), home + "/Documents");
    EXPECT_TRUE(fresh.GenerateHTML(*screen->GetFields(), "Logon.htm"));
    EXPECT_TRUE(Exists(home + "/Documents/Logon.htm"));
    setenv("HOME", savedHome.c_str(), 1);
    // A null value means the variable was unset, which is restored by unsetting rather than
    // setting it empty.
    if (savedConfig.isNull())
        unsetenv("XDG_CONFIG_HOME");
    else
        setenv("XDG_CONFIG_HOME", savedConfig.constData(), 1);
}

TEST_F(TwHtmlTest, GenerateCommandFindsTheModelAndConfirmsOverwriting)
{
    TScriptedPrompter prompter;
    THostScreen* screen = Screen({ { 1, 1, 4, Input, "", "F" } }, "Logon");

    // Only a screen has a form.
    EXPECT_FALSE(GenerateScreenHtml(Manager, Manager.App(), prompter));

    // A screen without a model asks for a new file, starting in the HTML folder with the
    // screen's name; Cancel adds and writes nothing.
    const auto modelsOf = [](THostScreen* Screen) {
        std::vector<THostHTMLModel*> models;
        for (int i = 0; i < Screen->ComponentCount(); ++i)
            if (auto* m = dynamic_cast<THostHTMLModel*>(Screen->Components(i)))
                models.push_back(m);
        return models;
    };
    TemplateModified = false;
    // The scripted dialog returns no file here, which acts as Cancel: no model, no file, and the
    // template stays unmodified.
    EXPECT_FALSE(GenerateScreenHtml(Manager, screen, prompter));
    EXPECT_TRUE(modelsOf(screen).empty());
    EXPECT_FALSE(TemplateModified);
    EXPECT_EQ(prompter.Log,
              std::vector<std::string> { "save:Archivos HTML (*.htm *.html)|htm|" + InDir("Logon.htm") });
    EXPECT_TRUE(QDir(Dir.path()).isEmpty());

    // A new name is taken (the dialog accepts files that do not exist yet) and kept
    // relative to the HTML folder.
    prompter.File = InDir("Logon.htm");
    QString written;
    ASSERT_TRUE(GenerateScreenHtml(Manager, screen, prompter, nullptr, &written)) << prompter.Log.back();
    EXPECT_EQ(written, QString::fromStdString(InDir("Logon.htm")));
    std::vector<THostHTMLModel*> models = modelsOf(screen);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0]->HtmlFile, "Logon.htm");
    EXPECT_TRUE(TemplateModified);
    // Clearing the name and deleting the file sets up the later step where an unnamed model takes
    // the screen's name.
    prompter.File.clear();
    prompter.Log.clear();
    models[0]->HtmlFile.clear();
    QFile::remove(QString::fromStdString(InDir("Logon.htm")));

    // A file outside the HTML folder is refused, and the person told where forms go.
    THostScreen* stray = Screen({}, "Stray");
    // Outside the HTML folder: refused with an error telling where forms are written, and no model
    // is added.
    prompter.File = "/tmp/stray.htm";
    EXPECT_FALSE(GenerateScreenHtml(Manager, stray, prompter));
    EXPECT_TRUE(modelsOf(stray).empty());
    ASSERT_EQ(prompter.Log.size(), 2u);
    EXPECT_EQ(prompter.Log[1].rfind("error:HTML forms are written inside the HTML folder", 0), 0u) << prompter.Log[1];
    prompter.File.clear();
    prompter.Log.clear();

    // Next time the unnamed model takes the screen's name.
    ASSERT_TRUE(GenerateScreenHtml(Manager, screen, prompter)) << prompter.Log.back();
    EXPECT_EQ(models[0]->HtmlFile, "Logon.htm");
    // The written file is the form text plus a final CRLF, and no dialog was shown.
    EXPECT_EQ(ReadAll(InDir("Logon.htm")), Form({ { 1, 1, 4, Input, "", "F" } }) + "\r\n");
    EXPECT_TRUE(prompter.Log.empty());

    // A name chosen in the dialog takes the default extension and changes the template.
    THostScreen* menu = Screen({}, "Menu");
    TemplateModified = false;
    prompter.File = InDir("menu");
    ASSERT_TRUE(GenerateScreenHtml(Manager, menu, prompter)) << prompter.Log.back();
    EXPECT_TRUE(TemplateModified);
    EXPECT_TRUE(Exists(Dir.path() + "/menu.htm"));

    // Writing again asks first; Cancel leaves the file alone.
    QFile::resize(Dir.path() + "/Logon.htm", 0);
    // Cancel in the overwrite box leaves the file empty and returns false.
    prompter.Answer = TOrvPrompter::paCancel;
    prompter.Log.clear();
    EXPECT_FALSE(GenerateScreenHtml(Manager, screen, prompter));
    EXPECT_EQ(prompter.Log,
        std::vector<std::string> {
            "box:Generating HTML Model|The file Logon.htm already exists. Do you want to override it?" });
    EXPECT_EQ(QFileInfo(Dir.path() + "/Logon.htm").size(), 0);
    prompter.Answer = TOrvPrompter::paYes;
    models[0]->HtmlFile.clear();

    // The last model is used; an unnamed one takes the screen's name on the way.
    auto* unnamed = new THostHTMLModel(screen);
    unnamed->SetParentComponent(screen);
    auto* last = new THostHTMLModel(screen);
    last->SetParentComponent(screen);
    last->HtmlFile = "other.htm";
    prompter.Log.clear();
    // The last model names the file; the unnamed model before it is given the screen's name, and
    // no prompt appears since other.htm did not exist.
    EXPECT_TRUE(GenerateScreenHtml(Manager, screen, prompter));
    EXPECT_EQ(unnamed->HtmlFile, "Logon.htm");
    EXPECT_TRUE(Exists(Dir.path() + "/other.htm"));
    EXPECT_TRUE(prompter.Log.empty());

    // A name that leads out of the folder is refused, and the person told.
    last->HtmlFile = "../evil.htm";
    EXPECT_FALSE(GenerateScreenHtml(Manager, screen, prompter));
    ASSERT_FALSE(prompter.Log.empty());
    EXPECT_EQ(prompter.Log.back(), "error:Can't write HTML file \"../evil.htm\"");
}

} // namespace
