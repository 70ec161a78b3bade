/*
 * Turns a template screen's host fields into an HTML form and writes it to a file under the
 * manager's HTML folder. BuildHtmlForm walks the fields in order. AppendSpacing lays out rows and
 * columns inside a pre block, AppendTextField draws protected, bypass and marked fields as text or
 * links, and AppendInputField draws the rest as input boxes. HtmlTargetPath confines every file
 * name to the folder. GenerateScreenHtml ties these to the editor: it finds or adds the screen's
 * HTML model, asks for or confirms the file, and has the manager write it.
 */
#include "uTwHtml.h"
#include "uOrvWaitCursor.h"

#include "uOvAdmin.h"
#include "uTwActionNodes.h"
#include "uTwNodes.h"

#include "platform/ByteString.h"
#include "session/ui/uOrvPrompter.h"

#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>
#include <exception>

namespace {

const char* const CRLF = "\r\n";
const char* const FormStart = "<FORM NAME=\"TWForm\" ACTION=\"";
const char* const FormStartEnd = "\" METHOD=POST>";
const char* const HiddenFN = "<INPUT TYPE=HIDDEN NAME=\"TWFN\" VALUE=\"\">";
const char* const HiddenCSR = "<INPUT TYPE=HIDDEN NAME=\"TWCSR\" VALUE=\"\">";
const char* const HiddenSID = "<INPUT TYPE=HIDDEN NAME=\"TWSID\" VALUE=\"";
const char* const HiddenSIDEnd = "\">";
const char* const PreStart = "<pre>";
const char* const PreEnd = "</pre>";
const char* const FormEnd = "</FORM>";
const char* const BoldStart = "<b>";
const char* const BoldEnd = "</b>";
const char* const OutPrefix = "out:";
const char* const VarPrefix = "var:";
const char* const InputStart = "<INPUT TYPE=\"";
const char* const InputMaxLength = "\" MAXLENGTH=";

const char* const SHtmlFilter = "Archivos HTML (*.htm *.html)";
const char* const SGeneratingCaption = "Generating HTML Model";
const char* const SFileExists = "The file %s already exists. Do you want to override it?";
const char* const SCantWriteHtml = "Can't write HTML file \"%s\"";
const char* const SOutsideFolder =
    "HTML forms are written inside the HTML folder %s. Choose a file there, or set the application's HTML Directory.";
const char* const SNameNotKept =
    "A template keeps file names in Windows-1252, and the name chosen has letters outside it. Choose another name.";

// Bits of a field's Template value, one for a variable field and one for an output field; either
// bit turns the field into a link.
constexpr int VariableMark = 0x10;
constexpr int OutputMark = 0x20;

std::string WithName(const char* Pattern, const std::string& Name)
{
    // Only the first %s is replaced: WithName("%s and %s", "a") gives "a and %s".
    std::string text = Pattern;
    const size_t at = text.find("%s");
    if (at != std::string::npos)
        text.replace(at, 2, Name);
    return text;
}

// The field's text, as wide as the field.
std::string Padded(const TOrvField& F)
{
    // Padding comes before escaping, so the width counts host characters: a field of Len 6 holding
    // "A<B" becomes "A&lt;B" followed by three blanks.
    std::string shown = F.GetData();
    if (static_cast<int>(shown.size()) < F.Len())
        shown.append(static_cast<size_t>(F.Len()) - shown.size(), ' ');
    return HtmlEscape(shown);
}

// Blanks and line breaks that put F where it stands on the screen, after P.
void AppendSpacing(std::string& Text, const TOrvField* P, const TOrvField& F)
{
    int gap;
    // On the same row, the gap counts from just past P's attribute position and cells: P at Pos 10
    // with Len 5 fills 10 to 15, so F at Pos 20 gets 20 - 16 = 4 blanks.
    if (P && P->Row() == F.Row()) {
        // The field before ends with its attribute position.
        gap = F.Pos() - (P->Pos() + P->Len() + 1);
    } else {
        // For a first field or a new row, one CR LF is written per row passed, counted from row 1
        // when there is no P, then Col - 1 blanks; a first field at row 3, column 5 gets two line
        // breaks and four blanks.
        const int prevRow = P ? P->Row() : 1;
        for (int r = prevRow; r < F.Row(); ++r)
            Text += CRLF;
        gap = F.Col() - 1;
    }
    if (gap > 0)
        Text.append(static_cast<size_t>(gap), ' ');
}

void AppendTextField(std::string& Text, const TOrvField& F, const THtmlFormStyle& Style)
{
    // The attribute position.
    Text += ' ';
    // A field that is not displayed keeps its cells as blanks, and a negative Len counts as none.
    if (!F.Attr().Contains(attDisplay)) {
        Text.append(static_cast<size_t>(std::max(F.Len(), 0)), ' ');
        return;
    }
    const bool high = F.Attr().Contains(attHigh);
    if (high)
        Text += BoldStart;
    // When both marks are set, the output prefix wins.
    const int marks = F.Template() & (VariableMark | OutputMark);
    if (marks) {
        const std::string prefix = (marks & OutputMark) ? OutPrefix : VarPrefix;
        const std::string name = HtmlEscape(F.GetName());
        // An attribute slot that nothing fills.
        const std::string extra;
        // With the default style this wraps the padded text in <a href="var:NAME">; an empty
        // LinkAttr puts the escaped name in the tag on its own.
        Text += '<' + Style.LinkTag;
        if (!Style.LinkAttr.empty())
            Text += ' ' + Style.LinkAttr + "=\"" + prefix + name + '"';
        else
            Text += ' ' + name;
        Text += extra + '>' + Padded(F) + "</a>";
    } else {
        Text += Padded(F);
    }
    if (high)
        Text += BoldEnd;
}

void AppendInputField(std::string& Text, const TOrvField& F)
{
    // Non-display and invisible fields become password boxes, so their text is masked.
    const bool hidden = F.Attr().Contains(attNonDisplay) || F.Attr().Contains(attInvisible);
    // The field's length sets both MAXLENGTH and SIZE: a Len of 8 gives MAXLENGTH="8" SIZE="8".
    const std::string len = std::to_string(F.Len());
    const std::string extra;
    Text += InputStart;
    Text += hidden ? "PASSWORD" : "TEXT";
    Text += InputMaxLength;
    Text += '"' + len + "\" SIZE=\"" + len + "\" NAME=\"" + HtmlEscape(F.GetName()) + "\" VALUE=\""
        + HtmlEscape(F.GetData()) + '"' + extra + '>';
}

bool IsTextField(const TOrvField& F)
{
    // Protected and bypass fields, and any field carrying a mark, are drawn as text; every other
    // field becomes an input box.
    return F.Attr().Contains(attProtected) || F.Attr().Contains(attByPass)
        || (F.Template() & (VariableMark | OutputMark));
}

} // namespace

std::string HtmlEscape(std::string_view Text)
{
    std::string out;
    out.reserve(Text.size());
    for (const char c : Text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string BuildHtmlForm(const THostFields& Fields, const THtmlFormStyle& Style)
{
    std::string text;
    // The action is escaped like all host text; the TWFN and TWCSR fields start empty, and TWSID
    // starts as 0.
    text += FormStart + HtmlEscape(Style.FormAction) + FormStartEnd + CRLF;
    text += std::string(HiddenFN) + CRLF + HiddenCSR + CRLF;
    text += std::string(HiddenSID) + "0" + HiddenSIDEnd + CRLF;
    text += std::string(PreStart) + CRLF;
    try {
        const TOrvField* prev = nullptr;
        for (int i = 0; i < Fields.Count(); ++i) {
            const TOrvField* f = Fields.Items(i);
            // Null entries are skipped and never become prev, so spacing is measured from the last
            // field drawn.
            if (!f)
                continue;
            AppendSpacing(text, prev, *f);
            if (IsTextField(*f))
                AppendTextField(text, *f, Style);
            else
                AppendInputField(text, *f);
            prev = f;
        }
    } catch (const std::exception&) {
        // The fields built so far stay; the form is still closed.
    }
    text += std::string(PreEnd) + CRLF;
    // A run-time form leaves the closing FORM tag to the page it is embedded in.
    if (!Style.RunTime)
        text += std::string(FormEnd) + CRLF;
    return text;
}

QString HtmlTargetPath(const QString& Folder, const QString& FileName)
{
    QString name = FileName;
    // Backslashes become slashes first, so a name from a Windows-made template splits into
    // folders; empty names, names ending in a slash and names containing a NUL are refused.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.endsWith(QLatin1Char('/')) || name.contains(QChar(0)))
        return {};
    QString folder = Folder;
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    // cleanPath folds "..": with folder /srv/html, the name ../x.htm gives /srv/x.htm, which lacks
    // the /srv/html/ prefix and is refused; a target equal to the folder itself fails the size
    // test.
    const QString target = QDir::cleanPath(QDir::isAbsolutePath(name) ? name : folder + QLatin1Char('/') + name);
    const QString inside = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    if (!target.startsWith(inside) || target.size() == inside.size())
        return {};
    // Links could lead the write out of the folder all the same.
    const QFileInfo info(target);
    if (info.isSymLink())
        return {};
    // canonicalFilePath resolves links and is empty for a path that does not exist, so a missing
    // folder or parent directory also refuses the write.
    const QString realFolder = QFileInfo(folder).canonicalFilePath();
    const QString realParent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (realFolder.isEmpty() || realParent.isEmpty()
        || (realParent != realFolder && !realParent.startsWith(realFolder + QLatin1Char('/'))))
        return {};
    return target;
}

bool WriteHtmlFile(const QString& Folder, const QString& FileName, const std::string& Text)
{
    try {
        const QString target = HtmlTargetPath(Folder, FileName);
        if (target.isEmpty())
            return false;
        // QSaveFile writes to a temporary file and replaces the target only on commit, so a short
        // write is cancelled and the old file stays.
        QSaveFile file(target);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        const std::string all = Text + CRLF;
        if (file.write(all.data(), static_cast<qint64>(all.size())) != static_cast<qint64>(all.size())) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (const std::exception&) {
        return false;
    }
}

bool GenerateScreenHtml(TOVAdmin& Manager, THostNode* Inspected, TOrvPrompter& Prompter, QWidget* Parent,
                        QString* WrittenTo)
{
    auto* screen = dynamic_cast<THostScreen*>(Inspected);
    if (!screen)
        return false;
    THostHTMLModel* model = nullptr;
    // Every HTML model of the screen that has no file name gets Desc + ".htm", and the last model
    // found is the one used; the dialog below therefore opens only for a screen with no model at
    // all.
    for (int i = 0; i < screen->ComponentCount(); ++i)
        if (auto* m = dynamic_cast<THostHTMLModel*>(screen->Components(i))) {
            if (m->HtmlFile.empty())
                m->HtmlFile = screen->Desc() + ".htm";
            model = m;
        }
    const QString folder = Manager.HTMLFolder();
    // The model's file name is node text (Windows-1252); the dialog speaks file names.
    std::string name = model ? model->HtmlFile : std::string();
    if (name.empty()) {
        // A new form: the person names it, starting in the HTML folder with the screen's name.
        std::string chosen = QDir(folder).filePath(BytesToQString(screen->Desc()) + QStringLiteral(".htm")).toStdString();
        // Prompter.SaveFile replaces chosen in place; a cancel or an empty answer adds nothing.
        if (!Prompter.SaveFile(Parent, SHtmlFilter, "htm", chosen) || chosen.empty())
            return false;
        QString path = BytesToFileName(chosen);
        // A name without a suffix gets .htm, so "main" is checked, stored and written as
        // "main.htm".
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".htm");
        const QString target = HtmlTargetPath(folder, path);
        if (target.isEmpty()) {
            Prompter.ShowErrorText(Parent, BytesToQString(SOutsideFolder).replace(QLatin1String("%s"), folder));
            return false;
        }
        // Kept relative, so the template and its forms can move together.
        const QString relative = QDir(QDir(folder).absolutePath()).relativeFilePath(target);
        if (!FitsByteString(relative)) {
            Prompter.ShowError(Parent, SNameNotKept);
            return false;
        }
        name = QStringToBytes(relative);
        model = new THostHTMLModel(screen);
        model->SetParentComponent(screen);
        model->HtmlFile = name;
        // The flag is set as soon as the model is added, before the write below, so it stays set
        // even when the write fails.
        TemplateModified = true;
    } else {
        // The file the form goes to, not the folder joined with a full path.
        const QString target = HtmlTargetPath(folder, BytesToQString(name));
        // Overwriting is confirmed only when the resolved file exists; any answer other than Yes
        // stops before writing.
        if (!target.isEmpty() && QFileInfo::exists(target)
            && Prompter.MessageBox(Parent, WithName(SFileExists, name), SGeneratingCaption, TOrvPrompter::pbYesCancel,
                   TOrvPrompter::piQuestion)
                != TOrvPrompter::paYes)
            return false;
    }
    bool written;
    {
        TWaitCursor wait;
        written = Manager.GenerateHTML(*screen->GetFields(), name);
    }
    if (!written)
        Prompter.ShowError(Parent, WithName(SCantWriteHtml, name));
    else if (WrittenTo)
        *WrittenTo = HtmlTargetPath(folder, BytesToQString(name));
    return written;
}
