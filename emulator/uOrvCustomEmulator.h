#pragma once
// TOrvCustomEmulator: the screen control made into a terminal. It adds a cursor with a
// caret, typing into the unprotected cells with the 5250 field-format checks, the local
// editing functions that keyboard maps name, field navigation with tab order and the
// pieces of fields that run over several rows, the input-inhibit state (X-LOCK) with the
// 5250 operator error texts, AID keys with the mandatory-entry check, a type-ahead buffer
// for the time the host keeps the keyboard, paste, and send-key lists.
//
// A session's screen is shown from the control's own copy of its published field lists
// (TakeScreenLists): the hot spots, the local-edit marks and the error line live in the
// copy, and the published screen stays as the host made it for every other reader.
// Typed cells stay in the grid; each field typed into carries the local-edit mark (bit
// 0x80 of its Template byte), and PutFields hands the typed fields to the session as a
// value (TOrvComApi::PutFields) just before an AID goes out. The control asks its session (TOrvComApi) only
// for rows, columns, connection, lock and state, and keeps an emulation type ("TN3270"
// or "TN5250") that selects the 3270 or the 5250 typing rules.
//
// This class binds no session events and sends no AID itself: AidKeyPressed answers
// whether a key may go out. The bound emulator component derives from it, supplies the
// session's field lists, sends, and drives type-ahead from the session's lock and unlock.
// Everything runs on the GUI thread.

#include "uOrvScreenControl.h"
#include "uOrvScreenSnapshot.h"
#include "uOrvSendKeyList.h"
#include "uOrvTypes.h"

#include <QEvent>
#include <QTimer>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TOrvCustomEmulator : public TOrvScreen {
    Q_OBJECT
    Q_PROPERTY(bool InsertMode READ InsertMode WRITE SetInsertMode)
    Q_PROPERTY(bool InputInhibitEnabled READ InputInhibitEnabled WRITE SetInputInhibitEnabled)

public:
    using TShiftState = Qt::KeyboardModifiers;
    using TOnKeyPressed = TMethod<void(TObject* Sender, char Key)>;
    // Continue comes in true; clearing it stops the key.
    using TOnAidKeyPressed = TMethod<void(TObject* Sender, const std::string& AidKey, bool& Continue)>;

    static constexpr int KbdBufferSize = 20;
    static constexpr uint8_t LocalEditMark = 0x80;
    // Posted to the control by the local function "Restore"; CMScreenChanged answers it.
    static constexpr QEvent::Type ScreenChangedEvent = static_cast<QEvent::Type>(QEvent::User + 0x5B3);

    explicit TOrvCustomEmulator(TComponent* AOwner = nullptr, QWidget* Parent = nullptr);
    ~TOrvCustomEmulator() override;

    void Loaded() override;

    // ---- the virtual operations added here, in this order ---------------------------
    // Empties the type-ahead buffer and, unless the host holds the keyboard in an LU-LU
    // session, ends the X-LOCK.
    virtual void ProcessResetKey();
    // The session's screen-changed handler.
    virtual void OnScreenAvailable(TObject* Sender) = 0;
    // Copies the marked fields' cells into the control's edit fields and hands those to
    // the session for the AID (nothing when a program put its own fields for it).
    virtual void PutFields();
    // True when the AID key may go out now (the fields are put already).
    virtual bool AidKeyPressed(const std::string& AidKey);
    // Runs a local function with the current shift state; always true.
    virtual bool LocalKeyPressed(const std::string& Name);
    // The 5250 system request: asks for a command and sends the system request.
    virtual bool SysReqKeyPressed();
    // False here; the bound emulator asks its session.
    virtual bool Connected();
    // Answers ScreenChangedEvent; nothing here.
    virtual void CMScreenChanged() {}

    // ---- overrides of the screen control ----------------------------------------------
    void SetOrvCom(TOrvComApi* Session) override;
    void DrawSelectionRect() override;
    bool SelectCell(int Col, int Row) override;
    void ClearSelection() override;
    void ShowScreen() override;
    void Paste() override;
    void RecreateCaret() override;

    // ---- cursor ----------------------------------------------------------------------
    // Linear and 0-based (row * columns + column).
    int GetCursorPos() const { return FCursorPos; }
    void SetCursorPos(int Pos);
    // 1-based.
    int GetCursorRow() const;
    int GetCursorCol() const;
    void SetCursorRow(int Row);
    void SetCursorCol(int Col);
    // Places the cursor; a position outside the viewport wraps to its other side (Wrap)
    // or is kept at its edge.
    void TryCursorPos(int Pos, bool Wrap);
    void NextCol();
    // Both 0-based.
    bool InViewport(int Col, int Row) const;
    void SetCaret(bool Show);
    bool CaretShown() const { return FCaretShown; }
    // The caret's pixels now (empty while it is hidden).
    QRect CaretRect() const;
    // Whether the caret blinks now: only while it shows and the control has the focus.
    bool CaretTimerActive() const { return FCaretTimer.isActive(); }

    // ---- editing -----------------------------------------------------------------------
    // Makes room at the cursor (insert mode); X-LOCK 12 and false when the field is full.
    bool InsertBlank();
    // Both 0-based.
    void DeleteChar(int Col, int Row);
    bool CheckWriteAllowed(int Col, int Row, bool Report);
    // One typed character into a cell (0-based); true when accepted.
    bool SetChar(char Ch, int Col, int Row);
    // 1-based.
    char GetCharAt(int Col, int Row) const;
    // Swaps the two characters everywhere on the screen.
    void GlobalChangeChar(char A, char B);
    // A typed character, as the keyboard gives it (type-ahead while the host holds the
    // keyboard). Hex entry raises for a wrong digit.
    void KeyPress(char& Key);
    void DoKeyPressLocal(char& Key);
    void DoKeyDownLocal(const std::string& Name, TShiftState Shift);
    void NextField(bool Move);
    void PrevField(bool Move);
    void NextLineCmd();

    // ---- input inhibit -----------------------------------------------------------------
    // "X-LOCK" with a 5250 operator error code (-1: none) inhibits input until Reset; an
    // empty text ends an inhibit that is not pending.
    void SetInputInhibitMsg(const std::string& Msg, int Code);
    void SetInputInhibitByHost(bool Value) { FHostInhibit = Value; }
    bool InputInhibitedByHost() const { return FHostInhibit; }
    const std::string& InputInhibitMsg() const { return FInputInhibitMsg; }
    bool InputInhibited() const { return FInhibited; }
    bool XLockPending() const { return FXLockPending; }
    bool InputInhibitEnabled() const { return FInputInhibitEnabled; }
    void SetInputInhibitEnabled(bool Value) { FInputInhibitEnabled = Value; }
    bool InsertMode() const { return FInsertMode; }
    void SetInsertMode(bool Value);
    bool HexActive() const { return FHexActive; }

    // ---- type-ahead --------------------------------------------------------------------
    // Switched on while the host holds the keyboard: typed characters and AID keys are
    // kept (at most KbdBufferSize) and replayed by DoProcessKbdBuffer.
    bool TypeAheadActive() const { return FKbdActive; }
    void SetTypeAheadActive(bool Value) { FKbdActive = Value; }
    int TypeAheadCount() const { return FKbdCount - FKbdIndex; }
    // Replays the kept keys in order; stops when one of them gives the keyboard back to
    // the host, keeping the rest for the next unlock.
    void DoProcessKbdBuffer();

    // ---- send-key lists ----------------------------------------------------------------
    // "@" mnemonics are typed at once; text with {TOKEN}s becomes the send-key list.
    void SendKeys(const std::string& Text);
    void ProcessSendKeyList();
    int SendKeyListCount() const { return FSendKeyList.Count(); }

    void SetEmType();

    // ---- events ------------------------------------------------------------------------
    TNotifyEvent OnInputInhibitChange() const { return FOnInputInhibitChange; }
    void SetOnInputInhibitChange(TNotifyEvent Value) { FOnInputInhibitChange = std::move(Value); }
    TNotifyEvent OnInsertModeChange() const { return FOnInsertModeChange; }
    void SetOnInsertModeChange(TNotifyEvent Value) { FOnInsertModeChange = std::move(Value); }
    TNotifyEvent OnCursorPos() const { return FOnCursorPos; }
    void SetOnCursorPos(TNotifyEvent Value) { FOnCursorPos = std::move(Value); }
    TOnKeyPressed OnKeyPressed() const { return FOnKeyPressed; }
    void SetOnKeyPressed(TOnKeyPressed Value) { FOnKeyPressed = std::move(Value); }
    TOnAidKeyPressed OnAidKeyPressed() const { return FOnAidKeyPressed; }
    void SetOnAidKeyPressed(TOnAidKeyPressed Value) { FOnAidKeyPressed = std::move(Value); }

Q_SIGNALS:
    // The same moments as the delegates above, for Qt receivers (the status bar).
    void InputInhibitChanged();
    void InsertModeChanged();
    void CursorPosChanged();
    void KeyPressed(char Key);
    void AidKeyAnnounced(const QString& AidKey);

protected:
    // Posts ScreenChangedEvent; callable from any thread.
    void PostScreenChanged();
    bool event(QEvent* Event) override;
    void paintEvent(QPaintEvent* Event) override;
    void keyPressEvent(QKeyEvent* Event) override;
    void focusInEvent(QFocusEvent* Event) override;
    void focusOutEvent(QFocusEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;
    void Notification(TComponent* AComponent, TOperation Operation) override;

    // The field (not the header, not a hotspot's absence) at a 0-based cell, or null.
    TOrvField* FieldAt(int Col, int Row);
    // A session screen's field lists become the ones shown: the control keeps Published
    // (what typed input is built on) and its own copy, which it shows and edits. Null
    // forgets both.
    void TakeScreenLists(std::shared_ptr<const TOrvFieldLists> Published);
    // The control's own copy (null before the first screen).
    TOrvFieldLists* WorkLists() const { return FWork.get(); }
    // Sends an AID key through the session after putting the typed fields.
    void SendAidKey(TOrvAidKey Key);
    // The connection ended: no type-ahead, no host or operator inhibit, no X-LOCK text.
    void DropKeyboardState();

private:
    // Held while a ScreenChangedEvent is made and posted, and while an event's kind is
    // read: Qt's queue hands events between threads under locks ThreadSanitizer cannot
    // see, and this one it can.
    std::mutex FPostLock;
    struct TKbdEntry {
        uint8_t Kind = 0; // 1, 3 local function, 2 character, 4 AID key
        std::string Text;
        uint8_t Shift = 0;
    };
    enum : uint8_t { keLocal = 1, keChar = 2, keLocal2 = 3, keAid = 4 };

    void CellOf(int Pos, int& Col, int& Row) const;
    int PosOf(int Col, int Row) const { return Row * GetColCount() + Col; }
    int ScreenCells() const { return RowCount() * GetColCount(); }
    // Whether the field at Index continues the run of field Run: the same field, or a
    // later piece of the same logical field.
    bool ContinuesField(int Index, const TOrvField* Run);
    // The cells of the field run from Pos onwards: up to an attribute cell or a cell of
    // another field; at most to the screen end unless Wrap.
    std::vector<int> FieldRun(int Pos, bool Wrap);
    bool IsMaskCell(const TOrvField* Field, uint8_t Ch) const;
    bool MaskInUse() const;
    void MarkField(TOrvField* Field);
    // Empties the cells from the cursor to the end of its field.
    void EraseEof();
    // Empties the cells from the cursor to the end of its field or of the row, which
    // comes first.
    void EraseEol();
    // Empties every input field and puts the cursor in the first; the 3270 also takes
    // back the fields' modified flags, so that only what is typed afterwards goes out.
    void EraseInput();
    void FieldExitAdjust(char Sign);
    bool MandatoryFillIncomplete(TOrvField* Field);
    void BackSpace();
    void EndOfField();
    void EndKey();
    void HomeKey();
    void DupOrFieldMark(uint8_t Byte);
    void MoveSelect(const std::string& Name, TShiftState Shift);
    void MoveInRow(int Cols);
    void FinishTyping();
    bool StoreKbdEntry(uint8_t Kind, const std::string& Text, TShiftState Shift);
    void AnnounceInputInhibit();
    void BlinkCaret();
    void UpdateCaret();
    void RepaintField(const TOrvField* Field);

    std::shared_ptr<const TOrvFieldLists> FWorkFrom;
    std::shared_ptr<TOrvFieldLists> FWork;

    int FCursorPos = 0;
    int FPrevCursorPos = 0;
    bool FInsertMode = false;
    bool FInputInhibitEnabled = true;
    bool FInhibited = false;
    std::string FInputInhibitMsg;
    bool FXLockPending = false;
    bool FHostInhibit = false;
    int FSessionRows = 0;
    int FSessionCols = 0;
    int FCursorDepth = 0; // guards SetCursorPos against running NextField without end

    bool FKbdActive = false;
    int FKbdCount = 0;
    int FKbdIndex = 0;
    std::array<TKbdEntry, KbdBufferSize> FKbdBuffer;

    bool FHexActive = false;
    int FHexCount = 0;
    std::array<char, 2> FHexDigits {};

    TOrvSendKeyList FSendKeyList;

    bool FCaretShown = false;
    bool FCaretBlinkOn = true;
    QRect FCaretDrawn;
    QTimer FCaretTimer;

    TNotifyEvent FOnInputInhibitChange;
    TNotifyEvent FOnInsertModeChange;
    TNotifyEvent FOnCursorPos;
    TOnKeyPressed FOnKeyPressed;
    TOnAidKeyPressed FOnAidKeyPressed;
};
