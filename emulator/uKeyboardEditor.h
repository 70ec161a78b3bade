#pragma once
// The keyboard mapping editor: a person picks a keyboard of a map, sees its functions with
// their key combinations, defines combinations by clicking keys on a drawn 102-key
// keyboard, and copies, renames, deletes, imports and exports keyboards.
//
// TKeyboardEditorModel does all of it without widgets (the tests drive it, and the dialog
// through it); TKeyboardEditor only binds controls to it. Changes go straight into the
// map's objects. Questions, messages and file choices go through OrvPrompter(); no
// exception leaves a handler. GUI thread only. A map freed while the editor is open (its
// hook freed by the application) closes the editor as if cancelled; a step that waited in a
// box meanwhile then touches nothing of it.

#include "uOrvEditorGuard.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class TOrvCustomKeyboardMap;
class TOrvKeybFunction;
class TOrvKeybMap;
class TOrvKeyboard;

enum TKeybEditType { etNone, etInsert, etModify };

// One key of the drawn keyboard: its scan code (as TOrvKeybMap::ScanCode) and its place
// in key widths.
struct TKeyboardKey {
    int Code;
    double X, Y, W, H;
    const char* Glyph; // UTF-8 caption; null where the caption is computed
};

class TKeyboardEditorModel {
public:
    // Parent: the widget the prompter's questions belong to.
    explicit TKeyboardEditorModel(QWidget* Parent = nullptr) : FParent(Parent) {}

    // The 102 keys in the order of the form, row by row; Accept takes the key in this order.
    static const std::vector<TKeyboardKey>& Keys();
    static int KeyIndexOf(int Code);
    // Shift, Ctrl and Alt of both sides, and Num Lock.
    static bool IsModifierKey(int Code);
    // The keys that go down and up by themselves, apart from the one ordinary key: the
    // modifiers and Caps Lock.
    static bool IsToggleKey(int Code);

    // Binds the map and shows its current keyboard.
    void SetKeyboardMap(TOrvCustomKeyboardMap* Map);
    TOrvCustomKeyboardMap* Map() const { return FMap; }
    // The map's current keyboard, or null.
    TOrvKeyboard* Keyboard() const;
    // There is a keyboard and it is not the built-in one.
    bool KeyboardEditable() const;

    // Makes keyboard Index current and selects its first function and first map.
    void ShowKeyboard(int Index);
    int FunctionIndex() const { return FFunction; }
    void SelectFunction(int Index);
    int MapIndex() const { return FMapIndex; }
    void SelectMap(int Index);
    TOrvKeybFunction* SelectedFunction() const;
    TOrvKeybMap* SelectedMap() const;

    bool KeyDown(int Index) const { return FDown[size_t(Index)]; }
    // A click on key Index while a combination is edited: the ordinary keys are down one at
    // a time, a second click releases a key. True when the captions change with it.
    bool ClickKey(int Index);
    // The selected combination on the keys (all up without one).
    void DrawMap();
    // What key Index shows and its hint, with Shift, AltGr and Caps Lock as the buttons are.
    QString Caption(int Index) const;
    QString Hint(int Index) const;

    TKeybEditType EditType() const { return FEditType; }
    // A new combination on the selected function, to be defined.
    void NewMap();
    // The selected combination, to be changed.
    void EditMap();
    // The keys that are down become the combination. With none, the person is told and
    // the combination stays as it was; false then.
    bool Accept();
    // Ends editing: a new combination goes again, a changed one keeps its old keys.
    void Cancel();
    // The selected combination, after asking.
    void RemoveMap();

    void CopyAs();
    void DeleteKeyboard();
    void Rename();
    void Import();
    void Export();
    void SetKeyboardEnabled(bool Value);

private:
    bool Ask(const std::string& Question);
    void ReleaseAll();

    QWidget* FParent;
    TOrvCustomKeyboardMap* FMap = nullptr;
    int FFunction = -1;
    int FMapIndex = -1;
    TKeybEditType FEditType = etNone;
    std::vector<bool> FDown = std::vector<bool>(Keys().size(), false);
    std::string FLastFile; // the last file imported or exported, offered next time
};

class TKeyboardEditor : public QDialog {
    Q_OBJECT
public:
    explicit TKeyboardEditor(QWidget* Parent = nullptr);
    ~TKeyboardEditor() override;

    void SetKeyboardMap(TOrvCustomKeyboardMap* Map);
    TKeyboardEditorModel& Model() { return FModel; }
    // Runs modally (not at all when the map went already).
    int Execute() { return FGuard.Exec(); }
    // The map went while the editor was bound to it.
    bool MapGone() const { return FGuard.Gone(); }

    bool KeyboardShown() const { return FKeyboardShown; }
    void SetKeyboardShown(bool Value);
    QToolButton* KeyButton(int Index) const { return FKeyButtons[size_t(Index)]; }

private:
    void BuildKeyboard(QWidget* Panel);
    // Runs a model operation and shows the result; nothing it raises goes further.
    void Run(const std::function<void()>& Operation);
    void Refresh();
    void RefreshLists();
    void RefreshKeys();
    void RefreshCaptions();
    void RefreshEnabled();

    TKeyboardEditorModel FModel;
    TOrvEditorGuard FGuard{*this};
    bool FKeyboardShown = true;
    bool FRefreshing = false;

    QComboBox* FListNames;
    QPushButton* FCopyAs;
    QPushButton* FDelete;
    QPushButton* FRename;
    QTreeWidget* FFuncList;
    QTreeWidget* FMapList;
    QPushButton* FNewMap;
    QPushButton* FEditMap;
    QPushButton* FRemoveMap;
    QPushButton* FViewKeyb;
    QCheckBox* FEnabled;
    QCheckBox* FViewAll;
    QWidget* FUpperPanel;
    QWidget* FKeyboardPanel;
    QLabel* FCover;
    QPushButton* FKbdAccept;
    QPushButton* FKbdCancel;
    QAction* FImport;
    QAction* FExport;
    QButtonGroup* FKeyGroup;
    std::vector<QToolButton*> FKeyButtons;
};

// The editor while ShowEditor runs it, else null.
extern TKeyboardEditor* KeyboardEditor;
