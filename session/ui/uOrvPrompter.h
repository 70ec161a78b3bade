#pragma once
// Every question and message box of the session dialogs goes through one prompter, so
// that tests (and applications) can answer them without a person. The default one shows
// Qt's standard boxes. GUI thread only. A parent freed while its box is open (an editor's
// component freed from a host event) takes the box along; the answer is then the one of a
// box closed unanswered.

#include <QString>

#include <exception>
#include <functional>
#include <string>
#include <vector>

class QWidget;

class TOrvPrompter {
public:
    enum TButtons { pbOk, pbYesNo, pbYesCancel, pbYesNoCancel };
    enum TIcon { piInformation, piQuestion, piWarning, piError };
    enum TAnswer { paOk, paCancel, paYes, paNo };

    virtual ~TOrvPrompter() = default;

    // The message and input boxes come in two forms: one takes and gives component strings
    // (display-code-page bytes: names, prompts, messages of the components), the other Qt
    // text, whole, for text that never goes into a store (a script's MsgBox and InputBox,
    // an exception's text). The boxes themselves take Qt text.

    // An input box for text kept as display-code-page bytes (a name, a command): Value comes
    // in as the default and goes out as the answer. False when the person cancelled, and
    // when the text typed has letters the code page lacks: the person is told so and Value
    // stays as it was.
    bool InputQuery(QWidget* Parent, const std::string& Caption, const std::string& Prompt, std::string& Value);
    // The input box itself: Value comes in as the default and goes out as the text typed,
    // whatever its letters. False when the person cancelled.
    virtual bool InputText(QWidget* Parent, const QString& Caption, const QString& Prompt, QString& Value) = 0;
    // Text typed for a stored string (also outside an input box, in a line edit): true when
    // the display code page holds it; otherwise the person is told that the value stays as
    // it was.
    bool AcceptsTypedText(QWidget* Parent, const QString& Text);
    // A name an import takes from a file's name: true when the display code page holds it;
    // otherwise the person is told that nothing was imported.
    bool AcceptsImportedName(QWidget* Parent, const QString& Name);
    TAnswer MessageBox(QWidget* Parent, const std::string& Text, const std::string& Caption, TButtons Buttons,
                       TIcon Icon);
    virtual TAnswer MessageBoxText(QWidget* Parent, const QString& Text, const QString& Caption, TButtons Buttons,
                                   TIcon Icon) = 0;
    // An error that stopped what the person asked for.
    void ShowError(QWidget* Parent, const std::string& Message);
    // The same with the text of an exception.
    void ShowError(QWidget* Parent, const std::exception& Error);
    virtual void ShowErrorText(QWidget* Parent, const QString& Message) = 0;
    // One of Items chosen from a list: Index comes in as the default (-1 for none) and goes
    // out as the answer. False when the person cancelled or there is nothing to choose.
    // Prompters that never offer a choice need not answer it.
    virtual bool ChooseItem(QWidget* Parent, const std::string& Caption, const std::string& Prompt,
                            const std::vector<std::string>& Items, int& Index)
    {
        return false;
    }
    // A file to open: Filter in Qt's form ("Tables (*.ebc)"), Folder to start in. False
    // when cancelled; FileName then keeps its value.
    virtual bool OpenFile(QWidget* Parent, const std::string& Filter, const std::string& Folder,
                          std::string& FileName) = 0;
    // A file to write: Filter as for OpenFile; DefaultExt (without the dot) is added to a
    // name typed without one, and an existing file is confirmed before it is taken.
    // FileName comes in as the default and goes out as the answer. False when cancelled.
    // Prompters that never save need not answer it.
    virtual bool SaveFile(QWidget* Parent, const std::string& Filter, const std::string& DefaultExt,
                          std::string& FileName)
    {
        return false;
    }
    // A user name and password for Site (a host name): both come in as defaults and go
    // out as the answer. False when the person cancelled. Prompters that never meet an
    // authenticating server need not answer it.
    virtual bool Credentials(QWidget* Parent, const std::string& Caption, const std::string& Site, std::string& User,
                             std::string& Password)
    {
        return false;
    }
};

// The prompter in use.
TOrvPrompter& OrvPrompter();

// Runs Action where a handler starts (a slot, a lambda, an event override, a timer
// callback): an exception it raises is shown in an error box over Parent and goes no
// further, since one that leaves the handler into Qt's event loop ends the program. A catch
// around a dialog's exec() is too late for that. True when Action ran through.
bool ShowErrorOf(QWidget* Parent, const std::function<void()>& Action);
// The same for the exception being handled, inside a catch block.
void ShowCurrentError(QWidget* Parent);
// Replaces it (null: the standard one again). The caller keeps ownership.
void SetOrvPrompter(TOrvPrompter* Prompter);
