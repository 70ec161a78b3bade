/*
 * Puts every question, message and file choice of the session dialogs behind one replaceable
 * prompter. The free functions OrvPrompter and SetOrvPrompter pick between an installed prompter
 * and the built-in TStandardPrompter. The non-virtual members turn component byte strings into Qt
 * text, check typed text against FitsByteString, and then call the virtual boxes. The standard
 * boxes are made on the heap and watched through QPointer. A parent freed during exec() takes its
 * box along, and the answer then falls back to the one a box closed without an answer would give.
 * ShowErrorOf and ShowCurrentError turn an escaping exception into an error box.
 */
#include "uOrvPrompter.h"

#include "ByteString.h"
#include "Exception.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <atomic>

namespace {

// Boxes live on the heap: a parent freed while one is open frees it too, which would
// otherwise free a box that lives on this stack. Rejected then.
template <class TBox>
int RunBox(const QPointer<TBox>& Box)
{
    // If the box is freed while it runs, exec() returns QDialog::Rejected (0) and Box becomes
    // null. That result is none of the Yes, No or Ok codes the callers compare with.
    const int result = Box->exec();
    // Box.data() is null when the parent already took the box along, and deleting null does
    // nothing.
    delete Box.data();
    return result;
}

// The file chosen in Dialog, empty when cancelled or when its parent took it along; the
// dialog goes.
QString RunFileDialog(const QPointer<QFileDialog>& Dialog)
{
    // Dialog is checked after exec() and before selectedFiles(): a dialog freed during exec() has
    // already given Rejected, so the test stops before touching it.
    const bool chosen = Dialog->exec() == QDialog::Accepted && Dialog && !Dialog->selectedFiles().isEmpty();
    const QString name = chosen ? Dialog->selectedFiles().front() : QString();
    delete Dialog.data();
    return name;
}

class TStandardPrompter : public TOrvPrompter {
public:
    bool InputText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value) override
    {
        bool ok = false;
        // The static getText runs its own dialog. Value is changed only when ok, so a cancel keeps
        // the caller's default.
        const QString answer = QInputDialog::getText(Parent, Caption, Prompt, QLineEdit::Normal, Value, &ok);
        if (ok)
            Value = answer;
        return ok;
    }

    bool ChooseItem(QWidget* Parent, const std::string& Caption, const std::string& Prompt,
                    const std::vector<std::string>& Items, int& Index) override
    {
        // An empty list has nothing to offer, so the box is never shown.
        if (Items.empty())
            return false;
        QStringList list;
        for (const std::string& item : Items)
            list.push_back(BytesToQString(item));
        bool ok = false;
        const QString answer = QInputDialog::getItem(Parent, BytesToQString(Caption), BytesToQString(Prompt), list,
                                                     Index >= 0 && Index < int(Items.size()) ? Index : 0, false, &ok);
        // The answer is mapped back by text. When Items holds the same text twice, indexOf yields
        // the first one: with items "A", "B", "A", picking the third gives Index 1-based position
        // 0, that is Index 0.
        const auto at = list.indexOf(answer);
        if (!ok || at < 0)
            return false;
        Index = int(at);
        return true;
    }

    TAnswer MessageBoxText(QWidget* Parent, const QString& Text, const QString& Caption, TButtons Buttons,
                           TIcon Icon) override
    {
        const QPointer<QMessageBox> box = new QMessageBox(Parent);
        box->setWindowTitle(Caption);
        box->setText(Text);
        // Any TIcon value not listed here leaves the box without an icon.
        switch (Icon) {
        case piInformation: box->setIcon(QMessageBox::Information); break;
        case piQuestion: box->setIcon(QMessageBox::Question); break;
        case piWarning: box->setIcon(QMessageBox::Warning); break;
        case piError: box->setIcon(QMessageBox::Critical); break;
        }
        if (Buttons == pbYesNo) {
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            // A box freed during exec() gives Rejected, which is not Yes, so the answer becomes
            // paNo.
            return RunBox(box) == QMessageBox::Yes ? paYes : paNo;
        }
        if (Buttons == pbYesNoCancel) {
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            const int answer = RunBox(box);
            // Rejected (0) matches neither Yes nor No, so a box closed or freed without an answer
            // gives paCancel.
            return answer == QMessageBox::Yes ? paYes : answer == QMessageBox::No ? paNo : paCancel;
        }
        if (Buttons == pbYesCancel) {
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel);
            return RunBox(box) == QMessageBox::Yes ? paYes : paCancel;
        }
        // Any TButtons value other than the three above gets a single Ok button, and the answer is
        // paOk however the box closed.
        box->setStandardButtons(QMessageBox::Ok);
        RunBox(box);
        return paOk;
    }

    void ShowErrorText(QWidget* Parent, const QString& Message) override
    {
        RunBox(QPointer<QMessageBox>(
            new QMessageBox(QMessageBox::Critical, QString(), Message, QMessageBox::Ok, Parent)));
    }

    bool OpenFile(QWidget* Parent, const std::string& Filter, const std::string& Folder, std::string& FileName) override
    {
        const QPointer<QFileDialog> dlg =
            new QFileDialog(Parent, QString(), BytesToFileName(Folder), BytesToQString(Filter));
        dlg->setFileMode(QFileDialog::ExistingFile);
        const QString name = RunFileDialog(dlg);
        if (name.isEmpty())
            return false;
        FileName = name.toStdString(); // file names are UTF-8 bytes here
        return true;
    }

    bool SaveFile(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt,
                  std::string& FileName) override
    {
        const QPointer<QFileDialog> dlg = new QFileDialog(Parent);
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setNameFilter(BytesToQString(Filter));
        dlg->setDefaultSuffix(BytesToQString(DefaultExt));
        if (!FileName.empty())
            dlg->selectFile(BytesToFileName(FileName));
        const QString name = RunFileDialog(dlg);
        if (name.isEmpty())
            return false;
        FileName = name.toStdString(); // file names are UTF-8 bytes here
        return true;
    }

    bool Credentials(QWidget* Parent, const std::string& Caption, const std::string& Site, std::string& User,
                     std::string& Password) override
    {
        const QPointer<QDialog> dlg = new QDialog(Parent);
        dlg->setWindowTitle(BytesToQString(Caption));
        // The layout is installed on dlg, so the line edits added below become children of dlg and
        // are freed with it.
        auto* form = new QFormLayout(dlg);
        form->addRow(new QLabel(BytesToQString(Site)));
        auto* user = new QLineEdit(BytesToQString(User));
        auto* pass = new QLineEdit(BytesToQString(Password));
        pass->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("User name:"), user);
        form->addRow(QStringLiteral("Password:"), pass);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
        form->addRow(buttons);
        // The result is read before dlg is tested. If dlg was freed, user and pass went with it,
        // so their text is read only while dlg still lives.
        const bool taken = dlg->exec() == QDialog::Accepted && dlg;
        if (taken) {
            User = QStringToBytes(user->text());
            Password = QStringToBytes(pass->text());
        }
        // Freeing dlg also frees the line edits, including the typed password.
        delete dlg.data();
        return taken;
    }
};

TStandardPrompter gStandard;
// Read on every call to OrvPrompter. Null means gStandard answers.
std::atomic<TOrvPrompter*> gPrompter{nullptr};

} // namespace

TOrvPrompter& OrvPrompter()
{
    TOrvPrompter* p = gPrompter.load();
    return p ? *p : gStandard;
}

void SetOrvPrompter(TOrvPrompter* Prompter)
{
    gPrompter.store(Prompter);
}

bool TOrvPrompter::InputQuery(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value)
{
    QString text = BytesToQString(Value);
    // Value changes only when both steps pass: a cancel or text outside the code page leaves the
    // caller's default untouched.
    if (!InputText(Parent, BytesToQString(Caption), BytesToQString(Prompt), text) || !AcceptsTypedText(Parent, text))
        return false;
    Value = QStringToBytes(text);
    return true;
}

TOrvPrompter::TAnswer TOrvPrompter::MessageBox(QWidget* Parent, const std::string& Text, const std::string& Caption,
                                               TButtons Buttons, TIcon Icon)
{
    return MessageBoxText(Parent, BytesToQString(Text), BytesToQString(Caption), Buttons, Icon);
}

void TOrvPrompter::ShowError(QWidget* Parent, const std::string& Message)
{
    ShowErrorText(Parent, BytesToQString(Message));
}

void TOrvPrompter::ShowError(QWidget* Parent, const std::exception& Error)
{
    ShowErrorText(Parent, ExceptionText(Error));
}

bool TOrvPrompter::AcceptsTypedText(QWidget* Parent, const QString& Text)
{
    if (FitsByteString(Text))
        return true;
    // The error goes through ShowError, so an installed prompter sees it as well.
    ShowError(Parent, "Names are kept in Windows-1252, and the text typed has letters outside it. The value stays as it was.");
    return false;
}

bool TOrvPrompter::AcceptsImportedName(QWidget* Parent, const QString& Name)
{
    if (FitsByteString(Name))
        return true;
    ShowError(Parent, "Names are kept in Windows-1252, and the name taken from the file's name has letters outside it. "
                      "Nothing was imported.");
    return false;
}

bool ShowErrorOf(QWidget* Parent, const std::function<void()>& Action)
{
    // Every exception type is caught here. ShowCurrentError then rethrows it to tell
    // std::exception text apart from an unknown error.
    try {
        Action();
        return true;
    } catch (...) {
        ShowCurrentError(Parent);
        return false;
    }
}

void ShowCurrentError(QWidget* Parent)
{
    try {
        // This rethrows the exception being handled, so the function may only be called inside a
        // catch block; with no active exception, throw; calls std::terminate.
        throw;
    } catch (const std::exception& e) {
        OrvPrompter().ShowError(Parent, e);
    } catch (...) {
        OrvPrompter().ShowError(Parent, "Unknown error");
    }
}
