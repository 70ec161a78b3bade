#include "uOrvCustomEmulator.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "uOrvCharSets.h"
#include "uOrvComApi.h"
#include "uOrvFieldNavigator.h"
#include "uOrvKeyMnemonics.h"
#include "uOrvPrompter.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

bool IsHexDigit(char Ch, char From)
{
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
    return (c >= From && c <= '9') || (c >= 'A' && c <= 'F');
}

int HexValue(char Ch)
{
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(Ch)));
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

uint8_t ShiftByte(Qt::KeyboardModifiers Shift)
{
    return static_cast<uint8_t>((Shift & Qt::ShiftModifier ? 1 : 0) | (Shift & Qt::AltModifier ? 2 : 0)
        | (Shift & Qt::ControlModifier ? 4 : 0));
}

Qt::KeyboardModifiers ShiftOf(uint8_t Byte)
{
    Qt::KeyboardModifiers m;
    if (Byte & 1)
        m |= Qt::ShiftModifier;
    if (Byte & 2)
        m |= Qt::AltModifier;
    if (Byte & 4)
        m |= Qt::ControlModifier;
    return m;
}

// Another piece of the logical field that Current belongs to.
bool IsLaterPieceOf(const TOrvField* Field, const TOrvField* Current)
{
    return Field && Current && Field != Current && Current->LogicalField() >= 0
        && Field->LogicalField() == Current->LogicalField() && Field->PrevPiece() >= 0;
}

bool IsInputField(const TOrvField* Field)
{
    return Field && Field->Editable() && !Field->Attr().Contains(attByPass) && Field->Len() > 0;
}

void ReportKeyError(QWidget* Control) { ShowCurrentError(Control); }

} // namespace

// ---- construction --------------------------------------------------------------------------

TOrvCustomEmulator::TOrvCustomEmulator(TComponent* AOwner, QWidget* Parent)
    : TOrvScreen(AOwner, Parent)
{
    const int flash = QApplication::cursorFlashTime();
    FCaretTimer.setInterval(flash > 0 ? flash / 2 : 500);
    connect(&FCaretTimer, &QTimer::timeout, this, [this] { BlinkCaret(); });
}

TOrvCustomEmulator::~TOrvCustomEmulator()
{
    Destroying();
    FCaretTimer.stop();
    SetOrvCom(nullptr);
}

void TOrvCustomEmulator::Loaded()
{
    TOrvScreen::Loaded();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ColorToQColor(ScreenProps().BackColor(), pal));
    setPalette(pal);
    ViewportChanged();
}

void TOrvCustomEmulator::Notification(TComponent* AComponent, TOperation Operation)
{
    TOrvScreen::Notification(AComponent, Operation);
    if (Operation == opRemove && FOrvCom && AComponent == static_cast<TComponent*>(FOrvCom))
        TOrvScreen::SetOrvCom(nullptr);
}

void TOrvCustomEmulator::SetOrvCom(TOrvComApi* Session)
{
    if (FOrvCom && FOrvCom != Session)
        RemoveFreeNotification(FOrvCom);
    TOrvScreen::SetOrvCom(Session);
    if (!Session)
        return;
    FreeNotification(Session);
    Session->SetInsertMode(FInsertMode);
    SetEmType();
    FSessionRows = Session->GetRows();
    FSessionCols = Session->GetCols();
    if (FSessionRows > 0)
        SetRowCount(FSessionRows);
    if (FSessionCols > 0)
        SetColCount(FSessionCols);
}

void TOrvCustomEmulator::SetEmType()
{
    if (FOrvCom)
        SetEmulationType(EditRulesFor(FOrvCom->SessionKind()).Kind());
}

bool TOrvCustomEmulator::Connected()
{
    return false;
}

void TOrvCustomEmulator::PostScreenChanged()
{
    std::lock_guard<std::mutex> g(FPostLock);
    QCoreApplication::postEvent(this, new QEvent(ScreenChangedEvent));
}

bool TOrvCustomEmulator::event(QEvent* Event)
{
    bool screenChanged;
    {
        std::lock_guard<std::mutex> g(FPostLock);
        screenChanged = Event->type() == ScreenChangedEvent;
    }
    if (screenChanged) {
        try {
            CMScreenChanged();
        } catch (...) {
            // A screen that cannot be shown now is shown with the next one.
        }
        return true;
    }
    return TOrvScreen::event(Event);
}

// ---- cells ---------------------------------------------------------------------------------

void TOrvCustomEmulator::CellOf(int Pos, int& Col, int& Row) const
{
    const int cols = std::max(1, GetColCount());
    Col = Pos % cols;
    Row = Pos / cols;
}

void TOrvCustomEmulator::TakeScreenLists(std::shared_ptr<const TOrvFieldLists> Published)
{
    FWork = Published ? Published->Copy() : nullptr;
    FWorkFrom = std::move(Published);
}

TOrvField* TOrvCustomEmulator::FieldAt(int Col, int Row)
{
    const int index = FCells.Index(Col, Row);
    return index >= 0 ? GetHostFieldInt(index) : nullptr;
}

bool TOrvCustomEmulator::ContinuesField(int Index, const TOrvField* Run)
{
    if (Index < 0)
        return false;
    const TOrvField* f = GetHostFieldInt(Index);
    return f && (f == Run || IsLaterPieceOf(f, Run));
}

std::vector<int> TOrvCustomEmulator::FieldRun(int Pos, bool Wrap)
{
    std::vector<int> run;
    const int total = ScreenCells();
    int col = 0;
    int row = 0;
    CellOf(Pos, col, row);
    if (Pos < 0 || Pos >= total || FCells.IsAttr(col, row))
        return run;
    const TOrvField* field = FieldAt(col, row);
    if (!field)
        return run;
    for (int p = Pos;;) {
        CellOf(p, col, row);
        if (FCells.IsAttr(col, row) || !ContinuesField(FCells.Index(col, row), field))
            break;
        run.push_back(p);
        if (++p >= total) {
            if (!Wrap)
                break;
            p = 0;
        }
        if (p == Pos)
            break;
    }
    return run;
}

bool TOrvCustomEmulator::MaskInUse() const
{
    return EditRules().HasFieldFormats() && const_cast<TOrvCustomEmulator*>(this)->ScreenProps().UseInvalidCharsAsMask();
}

bool TOrvCustomEmulator::IsMaskCell(const TOrvField* Field, uint8_t Ch) const
{
    return Field && EditRules().IsMaskCell(Field->Attr(), Ch, MaskInUse());
}

void TOrvCustomEmulator::MarkField(TOrvField* Field)
{
    if (Field)
        Field->SetTemplate(Field->Template() | LocalEditMark);
}

void TOrvCustomEmulator::RepaintField(const TOrvField* Field)
{
    if (Field)
        update(CellsRect(Field->Col() - 1, Field->Row() - 1, Field->Col() + Field->Len() - 2, Field->Row() - 1)
                   .adjusted(-2, 0, 0, 0));
}

char TOrvCustomEmulator::GetCharAt(int Col, int Row) const
{
    return static_cast<char>(FCells.Char(Col - 1, Row - 1));
}

void TOrvCustomEmulator::GlobalChangeChar(char A, char B)
{
    const auto a = static_cast<uint8_t>(A);
    const auto b = static_cast<uint8_t>(B);
    // Attribute cells are the grid's structure, not text.
    if (a == b || a == TScreenCells::AttrChar || b == TScreenCells::AttrChar)
        return;
    const int cols = GetColCount();
    for (int row = 0; row < RowCount(); ++row) {
        for (int col = 0; col < cols; ++col) {
            const uint8_t ch = FCells.Char(col, row);
            if (ch != a && ch != b)
                continue;
            FCells.SetChar(col, row, ch == a ? b : a);
            PaintCell(col, row);
        }
    }
    RealPaint(false);
}

// ---- cursor and caret ----------------------------------------------------------------------

int TOrvCustomEmulator::GetCursorRow() const
{
    return FCursorPos / std::max(1, GetColCount()) + 1;
}

int TOrvCustomEmulator::GetCursorCol() const
{
    return FCursorPos % std::max(1, GetColCount()) + 1;
}

void TOrvCustomEmulator::SetCursorRow(int Row)
{
    SetCursorPos((Row - 1) * GetColCount() + GetCursorCol() - 1);
}

void TOrvCustomEmulator::SetCursorCol(int Col)
{
    SetCursorPos((GetCursorRow() - 1) * GetColCount() + Col - 1);
}

bool TOrvCustomEmulator::InViewport(int Col, int Row) const
{
    const TScreenViewport& v = Viewport();
    return Col >= v.LeftCol() - 1 && Col <= v.RightCol() - 1 && Row >= v.TopRow() - 1 && Row <= v.BottomRow() - 1;
}

void TOrvCustomEmulator::SetCursorPos(int Pos)
{
    FPrevCursorPos = FCursorPos;
    int col = 0;
    int row = 0;
    CalcColRow(Pos, col, row);
    FCursorPos = PosOf(col, row);
    if (!InViewport(col, row)) {
        FCursorPos = 0;
        // NextField places the cursor again; once is enough when no field lies inside.
        if (FCursorDepth == 0) {
            ++FCursorDepth;
            try {
                NextField(true);
            } catch (...) {
                --FCursorDepth;
                throw;
            }
            --FCursorDepth;
        }
        return;
    }
    SetRulerCell(col - (Viewport().LeftCol() - 1), row - (Viewport().TopRow() - 1));
    UpdateCaret();
    ShowRuler(true);
    if (FOnCursorPos)
        FOnCursorPos(this);
    emit CursorPosChanged();
}

void TOrvCustomEmulator::TryCursorPos(int Pos, bool Wrap)
{
    int col = 0;
    int row = 0;
    CalcColRow(Pos, col, row);
    const TScreenViewport& v = Viewport();
    const int left = v.LeftCol() - 1;
    const int right = v.RightCol() - 1;
    const int top = v.TopRow() - 1;
    const int bottom = v.BottomRow() - 1;
    if (Wrap) {
        col = col > right ? left : col < left ? right : col;
        row = row > bottom ? top : row < top ? bottom : row;
    } else {
        col = std::clamp(col, left, std::max(left, right));
        row = std::clamp(row, top, std::max(top, bottom));
    }
    SetCursorPos(PosOf(col, row));
}

void TOrvCustomEmulator::NextCol()
{
    TryCursorPos(FCursorPos + 1, true);
}

QRect TOrvCustomEmulator::CaretRect() const
{
    if (!FCaretShown || HasSelection())
        return {};
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    if (!InViewport(col, row))
        return {};
    const QRect cell = CellRect(col, row);
    const int h = cell.height();
    switch (const_cast<TOrvCustomEmulator*>(this)->ScreenProps().CursorKind()) {
    case 1:
        return { cell.left(), cell.top() + 2, 1, std::max(1, h - 4) };
    case 2: {
        // An underline a fifth of the cell high, kept inside the cell.
        const int line = std::max(1, h / 5);
        return { cell.left(), cell.top() + std::min(h / 5 * 5, h - line), cell.width(), line };
    }
    default:
        return cell;
    }
}

void TOrvCustomEmulator::UpdateCaret()
{
    FCaretBlinkOn = true;
    const QRect next = CaretRect();
    if (next != FCaretDrawn) {
        update(FCaretDrawn);
        FCaretDrawn = next;
    }
    update(next);
    // Without the focus the caret stands still; a hidden caret has nothing to blink.
    if (FCaretShown && !next.isEmpty() && hasFocus())
        FCaretTimer.start();
    else
        FCaretTimer.stop();
}

void TOrvCustomEmulator::BlinkCaret()
{
    FCaretBlinkOn = !FCaretBlinkOn;
    update(FCaretDrawn);
}

void TOrvCustomEmulator::SetCaret(bool Show)
{
    if (Show == FCaretShown)
        return;
    FCaretShown = Show;
    UpdateCaret();
}

void TOrvCustomEmulator::RecreateCaret()
{
    if (IsDestroying())
        return;
    FCaretShown = true;
    UpdateCaret();
    TOrvScreen::RecreateCaret();
}

void TOrvCustomEmulator::paintEvent(QPaintEvent* Event)
{
    TOrvScreen::paintEvent(Event);
    if (!FCaretBlinkOn || FCaretDrawn.isEmpty() || !Event->rect().intersects(FCaretDrawn))
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Difference);
    p.fillRect(FCaretDrawn, Qt::white);
}

void TOrvCustomEmulator::focusInEvent(QFocusEvent* Event)
{
    TOrvScreen::focusInEvent(Event);
    if (!IsDesigning())
        RecreateCaret();
}

void TOrvCustomEmulator::focusOutEvent(QFocusEvent* Event)
{
    TOrvScreen::focusOutEvent(Event);
    UpdateCaret();
}

void TOrvCustomEmulator::DrawSelectionRect()
{
    TOrvScreen::DrawSelectionRect();
    UpdateCaret();
}

void TOrvCustomEmulator::ClearSelection()
{
    TOrvScreen::ClearSelection();
    UpdateCaret();
}

bool TOrvCustomEmulator::SelectCell(int Col, int Row)
{
    SetCursorPos(PosOf(Col, Row));
    return true;
}

// ---- input inhibit -------------------------------------------------------------------------

void TOrvCustomEmulator::AnnounceInputInhibit()
{
    if (FOnInputInhibitChange)
        FOnInputInhibitChange(this);
    emit InputInhibitChanged();
}

void TOrvCustomEmulator::SetInputInhibitMsg(const std::string& Msg, int Code)
{
    if (!FInputInhibitEnabled)
        return;
    FInputInhibitMsg = Msg;
    // The session holds the keyboard status; what the status bar and programs read is set
    // there before anyone is told.
    if (FOrvCom) {
        if (Msg.empty())
            FOrvCom->ResetOperatorError();
        else
            FOrvCom->SetOperatorError(std::max(Code, 0));
    }
    TORVFields* fields = GeTOrvFields();
    if (!Msg.empty()) {
        FInhibited = true;
        if (SameText(Msg, "X-LOCK")) {
            const std::string text = Code >= 0 ? orvscreen::ErrorText(Code) : std::string();
            if (!text.empty() && FOrvCom && EditRules().HasErrorLine()) {
                FOrvCom->SetErrorString(text);
                if (fields) {
                    fields->HeaderField()->SetRawData(text);
                    fields->HeaderField()->SetEab(0x50);
                    PutErrorField();
                }
            }
            FXLockPending = true;
        }
    } else {
        if (!FOrvCom || FOrvCom->GetSessionState() < ssLuLu)
            FXLockPending = false;
        if (!FXLockPending) {
            FInhibited = false;
            // The session keeps the message for the next screen it builds; it goes too.
            if (FOrvCom && EditRules().HasErrorLine() && fields && !fields->HeaderField()->Data().empty())
                FOrvCom->SetErrorString("");
            CleanErrorField();
        }
    }
    AnnounceInputInhibit();
}

void TOrvCustomEmulator::DropKeyboardState()
{
    FKbdCount = 0;
    FKbdIndex = 0;
    FKbdBuffer.fill(TKbdEntry {});
    FKbdActive = false;
    FHostInhibit = false;
    FXLockPending = false;
    SetInputInhibitMsg("", -1);
    FInhibited = false;
}

void TOrvCustomEmulator::SetInsertMode(bool Value)
{
    if (Value == FInsertMode)
        return;
    FInsertMode = Value;
    if (FOrvCom)
        FOrvCom->SetInsertMode(Value);
    if (FOnInsertModeChange)
        FOnInsertModeChange(this);
    emit InsertModeChanged();
}

void TOrvCustomEmulator::ProcessResetKey()
{
    FKbdCount = 0;
    FKbdIndex = 0;
    FKbdBuffer.fill(TKbdEntry {});
    if (FOrvCom && FOrvCom->IsLocked() && FOrvCom->GetSessionState() == ssLuLu)
        return;
    FXLockPending = false;
    SetInputInhibitMsg("", -1);
}

// ---- writing cells -------------------------------------------------------------------------

bool TOrvCustomEmulator::CheckWriteAllowed(int Col, int Row, bool Report)
{
    const TOrvField* f = FieldAt(Col, Row);
    if (f && !FCells.IsAttr(Col, Row) && !f->Attr().Contains(attProtected))
        return true;
    if (Report)
        SetInputInhibitMsg("X-LOCK", 5);
    return false;
}

bool TOrvCustomEmulator::SetChar(char Ch, int Col, int Row)
{
    if (!CheckWriteAllowed(Col, Row, true) || FInhibited)
        return false;
    TOrvField* f = FieldAt(Col, Row);
    if (!f)
        return false;
    if (HasSelection())
        ClearSelection();
    const TORVFieldAttribute a = f->Attr();
    auto ch = static_cast<uint8_t>(Ch);
    if (a.Contains(attMonoCase))
        ch = CodePageCapitals(TextCodePage())[ch];

    const bool signCell = Row == f->Row() - 1 && Col == f->Col() + f->Len() - 2;
    const TOrvCharCheck check = EditRules().CheckChar(a, ch, FCells.Char(Col, Row), signCell, MaskInUse());
    if (check.Result == TOrvCharCheck::Lock)
        SetInputInhibitMsg("X-LOCK", check.ErrorCode);
    if (check.Result != TOrvCharCheck::Write)
        return false;
    if (EditRules().ShowsTyped(a)) {
        FCells.SetChar(Col, Row, ch);
        PaintCell(Col, Row);
    }
    MarkField(f);
    if (a.Contains(attAutoEnter)) {
        int nextCol = 0;
        int nextRow = 0;
        CalcColRow(PosOf(Col, Row) + 1, nextCol, nextRow);
        if (FCells.IsAttr(nextCol, nextRow) || !ContinuesField(FCells.Index(nextCol, nextRow), f))
            AidKeyPressed("ENTER");
    }
    return true;
}

bool TOrvCustomEmulator::InsertBlank()
{
    const std::vector<int> run = FieldRun(FCursorPos, false);
    int col = 0;
    int row = 0;
    auto empty = std::find_if(run.begin(), run.end(), [&](int p) {
        CellOf(p, col, row);
        return FCells.Char(col, row) == 0;
    });
    if (empty == run.end()) {
        SetInputInhibitMsg("X-LOCK", 12);
        return false;
    }
    for (auto it = empty; it != run.begin(); --it) {
        int fromCol = 0;
        int fromRow = 0;
        CellOf(*(it - 1), fromCol, fromRow);
        CellOf(*it, col, row);
        FCells.SetChar(col, row, FCells.Char(fromCol, fromRow));
        MarkField(FieldAt(col, row));
        PaintCell(col, row);
    }
    CellOf(run.front(), col, row);
    FCells.SetChar(col, row, 0);
    return true;
}

void TOrvCustomEmulator::DeleteChar(int Col, int Row)
{
    if (!CheckWriteAllowed(Col, Row, true) || FInhibited)
        return;
    std::vector<int> run = FieldRun(PosOf(Col, Row), true);
    int col = 0;
    int row = 0;
    std::erase_if(run, [&](int p) {
        CellOf(p, col, row);
        return IsMaskCell(FieldAt(col, row), FCells.Char(col, row));
    });
    for (size_t k = 0; k < run.size(); ++k) {
        CellOf(run[k], col, row);
        uint8_t next = 0;
        if (k + 1 < run.size()) {
            int nextCol = 0;
            int nextRow = 0;
            CellOf(run[k + 1], nextCol, nextRow);
            next = FCells.Char(nextCol, nextRow);
        }
        FCells.SetChar(col, row, next);
        MarkField(FieldAt(col, row));
        PaintCell(col, row);
    }
}

void TOrvCustomEmulator::EraseEof()
{
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    TOrvField* f = FieldAt(col, row);
    if (!f)
        return;
    // Protected text is never erased from the keyboard.
    if (!CheckWriteAllowed(col, row, true))
        return;
    if (f->Attr().Contains(attFieldExitRequired) && FCursorPos == FPrevCursorPos)
        return;
    for (int p : FieldRun(FCursorPos, true)) {
        CellOf(p, col, row);
        FCells.SetChar(col, row, 0);
        MarkField(FieldAt(col, row));
        PaintCell(col, row);
    }
}

void TOrvCustomEmulator::EraseEol()
{
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    if (!FieldAt(col, row) || !CheckWriteAllowed(col, row, true))
        return;
    const int cursorRow = row;
    for (int p : FieldRun(FCursorPos, false)) {
        CellOf(p, col, row);
        if (row != cursorRow)
            break;
        FCells.SetChar(col, row, 0);
        MarkField(FieldAt(col, row));
        PaintCell(col, row);
    }
}

void TOrvCustomEmulator::EraseInput()
{
    THostFields* edit = GetEditFields();
    if (!edit || FInhibited)
        return;
    const int cols = GetColCount();
    for (int row = 0; row < RowCount(); ++row)
        for (int col = 0; col < cols; ++col)
            if (CheckWriteAllowed(col, row, false) && FCells.Char(col, row) != 0) {
                FCells.SetChar(col, row, 0);
                PaintCell(col, row);
            }
    const bool reset = EditRules().EraseInputResetsModified();
    for (int i = 0; i < edit->Count(); ++i) {
        TOrvField* f = edit->Items(i);
        if (f->Attr().Contains(attProtected))
            continue;
        if (reset) {
            f->SetTemplate(f->Template() & ~LocalEditMark);
            f->SetModified(false);
        } else {
            MarkField(f);
        }
    }
    // The cursor goes to the first input field.
    SetCursorPos(0);
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    if (!IsInputField(FieldAt(col, row)) || FCells.IsAttr(col, row))
        NextField(true);
    RealPaint(false);
}

void TOrvCustomEmulator::FieldExitAdjust(char Sign)
{
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    TOrvField* f = FieldAt(col, row);
    if (!f || FCells.IsAttr(col, row) || !f->Editable())
        return;
    EraseEof();
    const TORVFieldAttribute a = f->Attr();
    const int first = f->Col() - 1;
    const int fieldRow = f->Row() - 1;
    const int cols = GetColCount();
    std::vector<int> cells;
    for (int k = 0; k < f->Len() && first + k < cols && !FCells.IsAttr(first + k, fieldRow); ++k)
        cells.push_back(first + k);
    if (cells.empty())
        return;
    if (a.Contains(attRightZero) || a.Contains(attRightBlank) || a.Contains(attSignedNumeric)) {
        std::string text;
        for (int c : cells)
            if (const uint8_t ch = FCells.Char(c, fieldRow); ch != 0)
                text += static_cast<char>(ch);
        const size_t room = cells.size() - (Sign != ' ' ? 1 : 0);
        text.resize(std::min(text.size(), room));
        const char fill = a.Contains(attRightZero) ? '0' : ' ';
        const size_t lead = room - text.size();
        for (size_t k = 0; k < room; ++k)
            FCells.SetChar(cells[k], fieldRow, static_cast<uint8_t>(k < lead ? fill : text[k - lead]));
    }
    if (Sign != ' ' && (a.Contains(attSignedNumeric) || a.Contains(attNumericOnly)))
        FCells.SetChar(cells.back(), fieldRow, static_cast<uint8_t>(Sign));
    MarkField(f);
    for (int c : cells)
        PaintCell(c, fieldRow);
}

bool TOrvCustomEmulator::MandatoryFillIncomplete(TOrvField* Field)
{
    if (!Field || !Field->Attr().Contains(attMandatoryFill)
        || !((Field->Template() & LocalEditMark) || Field->Modified()))
        return false;
    std::string text;
    for (int k = 0; k < Field->Len(); ++k) {
        const uint8_t ch = FCells.Char(Field->Col() - 1 + k, Field->Row() - 1);
        text += static_cast<char>(ch == 0 ? ' ' : ch);
    }
    const std::string_view kept = StripTrailingFill(text);
    return !kept.empty() && static_cast<int>(kept.size()) < Field->Len();
}

// ---- typing --------------------------------------------------------------------------------

void TOrvCustomEmulator::keyPressEvent(QKeyEvent* Event)
{
    const QString text = Event->text();
    if (text.isEmpty()) {
        TOrvScreen::keyPressEvent(Event);
        return;
    }
    try {
        for (char ch : QStringToCodePageBytes(TextCodePage(), text)) {
            // Control characters and Delete are keys, not text.
            if (static_cast<uint8_t>(ch) < 0x20 || static_cast<uint8_t>(ch) == 0x7F)
                continue;
            KeyPress(ch);
        }
    } catch (...) {
        ReportKeyError(this);
    }
    Event->accept();
}

void TOrvCustomEmulator::KeyPress(char& Key)
{
    if (!FOrvCom || !Connected())
        return;
    if (FOnKeyPressed)
        FOnKeyPressed(this, Key);
    emit KeyPressed(Key);
    if (FKbdActive && StoreKbdEntry(keChar, std::string(1, Key), {}))
        return;
    DoKeyPressLocal(Key);
}

void TOrvCustomEmulator::DoKeyPressLocal(char& Key)
{
    if (FInhibited || static_cast<uint8_t>(Key) < ' ')
        return;
    if (FHexActive) {
        try {
            if (FHexCount == 0) {
                if (!IsHexDigit(Key, '4'))
                    throw Exception("Invalid hexa key. Valid ranges are 4..9 , A..F");
                FHexDigits[0] = Key;
                FHexCount = 1;
                return;
            }
            if (!IsHexDigit(Key, '0'))
                throw Exception("Invalid hexa key. Valid ranges are 0..9 , A..F");
            Key = static_cast<char>(HexValue(FHexDigits[0]) * 16 + HexValue(Key));
        } catch (...) {
            FHexActive = false;
            FHexCount = 0;
            throw;
        }
        FHexActive = false;
        FHexCount = 0;
    }

    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    TOrvField* typed = FieldAt(col, row);
    const int typedIndex = FCells.Index(col, row);

    // A full field that asks for Field Exit takes no more on its last cell.
    if (typed && typed->Attr().Contains(attFieldExitRequired) && FCursorPos == FPrevCursorPos && typed->Len() > 1
        && row == typed->Row() - 1 && col == typed->Col() + typed->Len() - 2) {
        bool full = true;
        for (int k = 0; k < typed->Len(); ++k)
            full = full && FCells.Char(typed->Col() - 1 + k, row) != 0;
        if (full) {
            SetInputInhibitMsg("X-LOCK", 18);
            return;
        }
    }

    // Insert mode makes room first and takes it back when the character is refused.
    std::vector<uint8_t> before;
    const std::vector<int> run = FInsertMode ? FieldRun(FCursorPos, false) : std::vector<int>();
    if (FInsertMode) {
        // Protected text never moves to make room.
        if (!CheckWriteAllowed(col, row, true)) {
            FinishTyping();
            return;
        }
        for (int p : run) {
            int c = 0;
            int r = 0;
            CellOf(p, c, r);
            before.push_back(FCells.Char(c, r));
        }
        if (!InsertBlank()) {
            FinishTyping();
            return;
        }
    }
    if (!SetChar(Key, col, row) || FInhibited) {
        for (size_t k = 0; k < before.size(); ++k) {
            int c = 0;
            int r = 0;
            CellOf(run[k], c, r);
            FCells.SetChar(c, r, before[k]);
            PaintCell(c, r);
        }
        FinishTyping();
        return;
    }

    int next = FCursorPos + 1;
    int nextCol = 0;
    int nextRow = 0;
    CalcColRow(next, nextCol, nextRow);
    next = PosOf(nextCol, nextRow);
    const bool sameField = !FCells.IsAttr(nextCol, nextRow) && ContinuesField(FCells.Index(nextCol, nextRow), typed);
    if (sameField && typed && MaskInUse()) {
        const TOrvField* nf = FieldAt(nextCol, nextRow);
        const bool lastCell = nf && nextRow == nf->Row() - 1 && nextCol == nf->Col() + nf->Len() - 2;
        const bool numericOnly = typed->Attr().Contains(attNumericOnly);
        if ((typed->Attr().Contains(attNumeric) || (numericOnly && !lastCell))
            && IsMaskCell(typed, FCells.Char(nextCol, nextRow)))
            NextCol();
    }
    if (sameField) {
        NextCol();
    } else if (typed && typed->Attr().Contains(attFieldExitRequired)) {
        FPrevCursorPos = FCursorPos;
        FinishTyping();
        return;
    } else {
        NextCol();
    }

    const int nextIndex = FCells.Index(nextCol, nextRow);
    if (EditRules().SkipsByAttribute()) {
        if (FCells.IsAttr(nextCol, nextRow)) {
            const TOrvField* nf = FieldAt(nextCol, nextRow);
            if (nf && nf->Editable())
                NextCol();
            else if (nf && nf->Skip())
                NextField(true);
        }
    } else if (nextIndex != typedIndex) {
        const TOrvField* nf = FieldAt(nextCol, nextRow);
        const bool attr = FCells.IsAttr(nextCol, nextRow);
        if (!nf || attr || !nf->Editable()) {
            if (attr)
                TryCursorPos(FCursorPos - 1, true);
            NextField(true);
        }
    }
    FinishTyping();
}

void TOrvCustomEmulator::FinishTyping()
{
    RealPaint(false);
    ShowRuler(true);
}

// ---- navigation ----------------------------------------------------------------------------

void TOrvCustomEmulator::NextField(bool Move)
{
    TORVFields* fields = GeTOrvFields();
    const int total = ScreenCells();
    if (!fields || total <= 0)
        return;
    const int start = (FCursorPos == 0 ? 1 : FCursorPos) % total;
    int col = 0;
    int row = 0;
    CellOf(start, col, row);
    TOrvField* current = FieldAt(col, row);
    if (MandatoryFillIncomplete(current)) {
        SetInputInhibitMsg("X-LOCK", 14);
        return;
    }

    auto goTo = [&](const TOrvField* f) { SetCursorPos(PosOf(f->Col() - 1, f->Row() - 1)); };
    const bool tabOrders = FMaxTabOrder > 1;
    if (tabOrders && current && current->TabOrder() > 0 && current->TabOrder() < FMaxTabOrder) {
        if (THostFields* edit = GetEditFields()) {
            TOrvFieldNavigator navigator(*fields, *edit, false);
            if (const TOrvField* next = navigator.NextInTabOrder(*current)) {
                goTo(next);
                return;
            }
        }
    }

    const bool currentEditable = current && current->Editable();
    const TOrvField* target = nullptr;
    const TOrvField* lowest = nullptr;
    for (int p = start + 1;; ++p) {
        if (p >= total)
            p = 0;
        if (p == start)
            break;
        CellOf(p, col, row);
        if (!(FCells.IsAttr(col, row) || col == 0) || !InViewport(col, row))
            continue;
        const TOrvField* f = FieldAt(col, row);
        if (!f || IsLaterPieceOf(f, current))
            continue;
        if (!Move)
            return;
        if (!IsInputField(f) || f == current)
            continue;
        if (!tabOrders || f->TabOrder() == 0 || !currentEditable) {
            target = f;
            break;
        }
        if (!lowest || f->Pos() < lowest->Pos())
            lowest = f;
    }
    if (!target)
        target = lowest;
    if (target)
        goTo(target);
}

void TOrvCustomEmulator::PrevField(bool Move)
{
    const int total = ScreenCells();
    if (!GeTOrvFields() || total <= 0)
        return;
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    TOrvField* current = FieldAt(col, row);
    if (MandatoryFillIncomplete(current)) {
        SetInputInhibitMsg("X-LOCK", 14);
        return;
    }
    for (int k = 0; k < total; ++k) {
        const int p = ((FCursorPos - 2 - k) % total + total) % total;
        CellOf(p, col, row);
        if (!FCells.IsAttr(col, row) || !InViewport(col, row))
            continue;
        const TOrvField* f = FieldAt(col, row);
        if (!f || IsLaterPieceOf(f, current))
            continue;
        if (!Move)
            return;
        if (IsInputField(f)) {
            TryCursorPos(PosOf(f->Col() - 1, f->Row() - 1), false);
            return;
        }
    }
}

void TOrvCustomEmulator::NextLineCmd()
{
    const int total = ScreenCells();
    const int cols = GetColCount();
    if (total <= 0 || cols <= 0)
        return;
    const int start = (FCursorPos / cols + 1) * cols % total;
    for (int k = 0; k < total; ++k) {
        const int p = (start + k) % total;
        int col = 0;
        int row = 0;
        CellOf(p, col, row);
        if (FCells.IsAttr(col, row))
            continue;
        const TOrvField* f = FieldAt(col, row);
        if (IsInputField(f) && col == f->Col() - 1 && row == f->Row() - 1) {
            SetCursorPos(p);
            return;
        }
    }
}

void TOrvCustomEmulator::MoveInRow(int Cols)
{
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    const int left = Viewport().LeftCol() - 1;
    const int right = std::min(Viewport().RightCol(), GetColCount()) - 1;
    const int width = right - left + 1;
    if (width <= 0)
        return;
    col = left + ((col + Cols - left) % width + width) % width;
    TryCursorPos(PosOf(col, row), true);
}

void TOrvCustomEmulator::MoveSelect(const std::string& Name, TShiftState Shift)
{
    int fromCol = 0;
    int fromRow = 0;
    CellOf(FCursorPos, fromCol, fromRow);
    // The plain move clears the selection; its anchor stays.
    const QPoint anchor = HasSelection() ? SelStart() : QPoint(fromCol, fromRow);
    DoKeyDownLocal(Name, Shift);
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    SelectBlock(anchor, Viewport().Restrict(QPoint(col, row)));
}

void TOrvCustomEmulator::BackSpace()
{
    const int total = ScreenCells();
    if (total <= 0)
        return;
    int p = (FCursorPos - 1 + total) % total;
    int col = 0;
    int row = 0;
    CellOf(p, col, row);
    const TOrvField* f = FieldAt(col, row);
    if (!IsInputField(f) || FCells.IsAttr(col, row))
        return;
    for (int k = 0; k < f->Len() && IsMaskCell(f, FCells.Char(col, row)); ++k) {
        p = (p - 1 + total) % total;
        CellOf(p, col, row);
        if (FCells.IsAttr(col, row) || !ContinuesField(FCells.Index(col, row), f))
            return;
    }
    DeleteChar(col, row);
    TryCursorPos(p, false);
    RealPaint(false);
}

void TOrvCustomEmulator::EndKey()
{
    const int total = ScreenCells();
    if (total <= 0)
        return;
    int col = 0;
    int startRow = 0;
    CellOf(FCursorPos, col, startRow);
    int p = FCursorPos;
    for (;;) {
        int row = 0;
        CellOf(p, col, row);
        const uint8_t ch = FCells.Char(col, row);
        if (ch == 0 || ch == TScreenCells::AttrChar)
            break;
        const int next = (p + 1) % total;
        CellOf(next, col, row);
        if (next == FCursorPos || row < startRow)
            break;
        p = next;
    }
    SetCursorPos(p);
}

void TOrvCustomEmulator::EndOfField()
{
    const std::vector<int> run = FieldRun(FCursorPos, false);
    if (run.empty()) {
        NextField(true);
        return;
    }
    SetCursorPos(run.back());
}

void TOrvCustomEmulator::HomeKey()
{
    const int before = FCursorPos;
    SetCursorPos(0);
    NextField(true);
    // Home on the first input field already asks a 5250 host for the record before.
    if (FCursorPos == before && EditRules().HomeAsksRecordBackspace() && FOrvCom)
        FOrvCom->SendAid("RECBACKSPACE");
}

void TOrvCustomEmulator::DupOrFieldMark(uint8_t Byte)
{
    int col = 0;
    int row = 0;
    CellOf(FCursorPos, col, row);
    TOrvField* f = FieldAt(col, row);
    const bool editable = f && !FCells.IsAttr(col, row) && f->Editable();
    if (EditRules().DupFillsField()) {
        if (!editable || !f->Attr().Contains(attDupEnable)) {
            SetInputInhibitMsg("X-LOCK", 19);
            return;
        }
        for (int p : FieldRun(FCursorPos, false)) {
            CellOf(p, col, row);
            if (!SetChar(static_cast<char>(Byte), col, row))
                break;
        }
        f->SetModified(true);
        RealPaint(false);
        return;
    }
    if (!editable)
        return;
    SetChar(static_cast<char>(Byte), col, row);
    f->SetModified(true);
    NextCol();
    if (const THostFields* edit = GetEditFields(); edit && edit->Count() > 1)
        NextField(true);
    RealPaint(false);
}

// ---- local functions -----------------------------------------------------------------------

bool TOrvCustomEmulator::LocalKeyPressed(const std::string& Name)
{
    DoKeyDownLocal(Name, QGuiApplication::keyboardModifiers());
    return true;
}

void TOrvCustomEmulator::DoKeyDownLocal(const std::string& Name, TShiftState Shift)
{
    auto is = [&](const char* N) { return SameText(Name, N); };
    if (is("UpSelect") || is("DownSelect") || is("LeftSelect") || is("RightSelect")) {
        MoveSelect(Name.substr(0, Name.size() - 6), Shift);
        return;
    }
    if (HasSelection())
        ClearSelection();

    const int cols = GetColCount();
    if (is("Reset")) {
        ProcessResetKey();
    } else if (is("HEXA")) {
        FHexActive = true;
        FHexCount = 0;
    } else if (is("NextLine")) {
        NextLineCmd();
    } else if (is("PriorField")) {
        int col = 0;
        int row = 0;
        CellOf(FCursorPos, col, row);
        const TOrvField* f = FieldAt(col, row);
        if (!f)
            return;
        const int first = PosOf(f->Col() - 1, f->Row() - 1);
        if (f->Editable() && !FCells.IsAttr(col, row) && FCursorPos > first)
            SetCursorPos(first);
        else
            PrevField(true);
    } else if (is("FieldExit") || is("FieldPlus")) {
        FieldExitAdjust(' ');
        NextField(true);
        RealPaint(false);
    } else if (is("FieldMinus")) {
        int col = 0;
        int row = 0;
        CellOf(FCursorPos, col, row);
        const TOrvField* f = FieldAt(col, row);
        if (f && f->Attr().Contains(attSignedNumeric)) {
            FieldExitAdjust('-');
        } else if (f && f->Attr().Contains(attNumericOnly)) {
            FieldExitAdjust('}');
        } else {
            SetInputInhibitMsg("X-LOCK", 16);
            return;
        }
        NextField(true);
        RealPaint(false);
    } else if (is("NextField")) {
        NextField(true);
    } else if (is("Insert")) {
        SetInsertMode(!FInsertMode);
    } else if (is("Up")) {
        TryCursorPos(FCursorPos - cols, true);
    } else if (is("Down")) {
        TryCursorPos(FCursorPos + cols, true);
    } else if (is("Left") || is("Right")) {
        const int step = Shift & Qt::AltModifier ? 3 : 1;
        MoveInRow(is("Left") ? -step : step);
    } else if (is("BackSpace")) {
        BackSpace();
    } else if (is("Delete")) {
        int col = 0;
        int row = 0;
        CellOf(FCursorPos, col, row);
        DeleteChar(col, row);
        RealPaint(false);
    } else if (is("EraseEof")) {
        EraseEof();
        RealPaint(false);
    } else if (is("EraseInput")) {
        EraseInput();
    } else if (is("EraseEol")) {
        EraseEol();
        RealPaint(false);
    } else if (is("EraseField")) {
        int col = 0;
        int row = 0;
        CellOf(FCursorPos, col, row);
        if (const TOrvField* f = FieldAt(col, row); f && f->Editable()) {
            SetCursorPos(PosOf(f->Col() - 1, f->Row() - 1));
            EraseEof();
            RealPaint(false);
        }
    } else if (is("End")) {
        EndKey();
    } else if (is("Home")) {
        HomeKey();
    } else if (is("Restore")) {
        PostScreenChanged();
    } else if (Name.empty()) {
        EndOfField();
    } else if (is("ScreenBegin")) {
        SetCursorPos(0);
    } else if (is("ScreenEnd")) {
        SetCursorPos(ScreenCells() - 1);
    } else if (is("ViewRuler")) {
        SetRulerType(RulerType() == orvscreen::rtNone ? orvscreen::rtCrossHair : orvscreen::rtNone);
    } else if (is("Dup")) {
        DupOrFieldMark(0x1C);
    } else if (is("FieldMark")) {
        DupOrFieldMark(0x1E);
    }
}

// ---- AID keys ------------------------------------------------------------------------------

bool TOrvCustomEmulator::AidKeyPressed(const std::string& AidKey)
{
    if (!Connected() || IsDestroying())
        return false;
    emit AidKeyAnnounced(BytesToQString(AidKey));
    bool go = true;
    if (FOnAidKeyPressed)
        FOnAidKeyPressed(this, AidKey, go);
    if (!go)
        return false;
    if (SameText(AidKey, "Restore")) {
        DoKeyDownLocal(AidKey, QGuiApplication::keyboardModifiers());
        return false;
    }
    if (SameText(AidKey, "Reset")) {
        ProcessResetKey();
        return false;
    }
    if (FKbdActive && StoreKbdEntry(keAid, AidKey, {}))
        return false;

    if ((FInhibited && !SameText(AidKey, "Help")) || SameText(AidKey, "HOME") || SameText(AidKey, "END"))
        return false;
    // The system request goes out from its own dialog, once, or not at all.
    if (SameText(AidKey, "SYSREQ") && EditRules().SysReqAsksCommand()) {
        SysReqKeyPressed();
        return false;
    }
    PutFields();

    THostFields* edit = GetEditFields();
    if (!edit || !(SameText(AidKey, "ENTER") || SameText(AidKey.substr(0, 2), "PF")))
        return true;
    bool modified = false;
    for (int i = 0; i < edit->Count(); ++i)
        modified = modified || edit->Items(i)->Modified();
    if (!modified)
        return true;
    const TOrvField* missing = nullptr;
    for (int i = 0; i < edit->Count(); ++i) {
        const TOrvField* f = edit->Items(i);
        if (f->Attr().Contains(attMandatory) && StripTrailingFill(f->Data()).empty()
            && (!missing || f->Pos() < missing->Pos()))
            missing = f;
    }
    if (!missing)
        return true;
    SetCursorPos(missing->Pos() - 1);
    SetInputInhibitMsg("X-LOCK", 21);
    return false;
}

bool TOrvCustomEmulator::SysReqKeyPressed()
{
    std::string command;
    if (!OrvPrompter().InputQuery(this, "System Request", "Command: ", command))
        return false;
    if (TORVFields* fields = GeTOrvFields()) {
        fields->HeaderField()->SetRawData("");
        RealPaint(false);
    }
    if (FOrvCom)
        FOrvCom->SendSysReq(command);
    return true;
}

void TOrvCustomEmulator::PutFields()
{
    THostFields* edit = GetEditFields();
    if (!Connected() || !edit || !FOrvCom)
        return;
    if (const auto pending = FOrvCom->PutFieldsPending(); pending && pending->EditFields.FieldsPut)
        return;
    for (int i = 0; i < edit->Count(); ++i) {
        TOrvField* f = edit->Items(i);
        if (!(f->Template() & LocalEditMark))
            continue;
        f->SetModified(true);
        std::string cells;
        for (int k = 0; k < f->Len(); ++k)
            cells += static_cast<char>(FCells.Char(f->Col() - 1 + k, f->Row() - 1));
        f->SetData(EditRules().FieldText(cells));
    }
    TORVFields* fields = GeTOrvFields();
    if (fields && fields->CursorPos == FHostCursorPos) {
        fields->CursorPos = static_cast<int16_t>(FCursorPos + 1);
        edit->CursorPos = fields->CursorPos;
    }

    // The session gets the fields put for the AID so far (a program's) or the screen it
    // published, with what the control changed: the copy shown here also holds hot spots
    // and the control's error line, which are not the host's.
    std::shared_ptr<TOrvFieldLists> typed = FOrvCom->TypedFields();
    const THostFields* base = FWorkFrom ? &FWorkFrom->EditFields : nullptr;
    for (int i = 0; base && i < edit->Count() && i < typed->EditFields.Count() && i < base->Count(); ++i) {
        const TOrvField* from = edit->Items(i);
        const TOrvField* was = base->Items(i);
        TOrvField* to = typed->EditFields.Items(i);
        const bool changed = (from->Template() & LocalEditMark) || from->Data() != was->Data()
            || from->Modified() != was->Modified();
        if (!changed || to->Pos() != from->Pos())
            continue;
        to->SetData(from->Data());
        to->SetModified(from->Modified());
    }
    // A cursor a program placed for the AID stays; else the control's goes.
    if (fields && typed->Fields.CursorPos == FHostCursorPos) {
        typed->Fields.CursorPos = fields->CursorPos;
        typed->EditFields.CursorPos = edit->CursorPos;
    }
    FOrvCom->PutFields(std::move(typed));
}

void TOrvCustomEmulator::SendAidKey(TOrvAidKey Key)
{
    PutFields();
    if (FOrvCom)
        FOrvCom->SetAidKey(Key);
}

// ---- type-ahead ----------------------------------------------------------------------------

bool TOrvCustomEmulator::StoreKbdEntry(uint8_t Kind, const std::string& Text, TShiftState Shift)
{
    if (FKbdCount >= KbdBufferSize)
        return false;
    FKbdBuffer[static_cast<size_t>(FKbdCount++)] = { Kind, Text.substr(0, 255), ShiftByte(Shift) };
    return true;
}

void TOrvCustomEmulator::DoProcessKbdBuffer()
{
    while (FKbdIndex < FKbdCount) {
        const TKbdEntry entry = FKbdBuffer[static_cast<size_t>(FKbdIndex++)];
        FKbdActive = false;
        try {
            switch (entry.Kind) {
            case keLocal:
            case keLocal2:
                DoKeyDownLocal(entry.Text, ShiftOf(entry.Shift));
                break;
            case keChar:
                if (!entry.Text.empty()) {
                    char key = entry.Text[0];
                    DoKeyPressLocal(key);
                }
                break;
            case keAid:
                AidKeyPressed(entry.Text);
                break;
            default:
                break;
            }
        } catch (...) {
            ReportKeyError(this);
        }
        // The key gave the keyboard back to the host: the rest waits for its unlock.
        if (FKbdActive)
            break;
    }
    if (FKbdIndex >= FKbdCount) {
        FKbdActive = false;
        FKbdCount = 0;
        FKbdIndex = 0;
        return;
    }
    std::move(FKbdBuffer.begin() + FKbdIndex, FKbdBuffer.begin() + FKbdCount, FKbdBuffer.begin());
    FKbdCount -= FKbdIndex;
    FKbdIndex = 0;
}

// ---- screens -------------------------------------------------------------------------------

void TOrvCustomEmulator::ShowScreen()
{
    try {
        FInhibited = false;
        // The hotspot fields go with the old screen.
        FPressedHotSpot = nullptr;
        if (!FOrvCom) {
            ClearSelection();
            ClearCells();
            TOrvScreen::ShowScreen();
            return;
        }
        const int rows = FOrvCom->GetRows();
        const int cols = FOrvCom->GetCols();
        if ((rows > 0 && rows != FSessionRows) || (cols > 0 && cols != FSessionCols)) {
            ClearSelection();
            ClearCells();
            FSessionRows = rows;
            FSessionCols = cols;
            if (rows > 0)
                SetRowCount(rows);
            if (cols > 0)
                SetColCount(cols);
        }
        TOrvScreen::ShowScreen();
        TORVFields* fields = GeTOrvFields();
        if (fields && !fields->HeaderField()->Data().empty())
            SetInputInhibitMsg("X-LOCK", -1);
        if (EditRules().NewScreenEndsInsert() && FInsertMode) {
            const THostFields* edit = GetEditFields();
            bool editable = false;
            for (int i = 0; edit && i < edit->Count(); ++i)
                editable = editable || edit->Items(i)->Editable();
            if (editable)
                SetInsertMode(false);
        }
        // A resumed list sends with the cursor where the new screen has it.
        if (fields && !FSendKeyList.Empty())
            TryCursorPos(fields->CursorPos - 1, true);
        ProcessSendKeyList();
    } catch (...) {
        // A screen that cannot be shown whole shows what it could.
    }
    UpdateCaret();
}

void TOrvCustomEmulator::Paste()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    const std::string text = QStringToCodePageBytes(TextCodePage(), clipboard->text());
    const int cols = GetColCount();
    const int rows = RowCount();
    if (text.empty() || cols <= 0 || rows <= 0)
        return;
    int startCol = 0;
    int row = 0;
    CellOf(FCursorPos, startCol, row);

    // Empty field cells left of the start column become blanks, so that the text keeps
    // its columns when the field is read back.
    auto blankLead = [&](int Row) {
        for (int c = 0; c < startCol; ++c) {
            TOrvField* f = FieldAt(c, Row);
            if (f && f->Editable() && !FCells.IsAttr(c, Row) && FCells.Char(c, Row) == 0) {
                FCells.SetChar(c, Row, ' ');
                MarkField(f);
                PaintCell(c, Row);
            }
        }
    };
    blankLead(row);
    int col = startCol;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto ch = static_cast<uint8_t>(text[i]);
        if (ch < ' ') {
            const bool crlf = ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
            if (!crlf && ch != '\n')
                continue;
            if (crlf)
                ++i;
            row = (row + 1) % rows;
            col = startCol;
            if (i + 1 < text.size())
                blankLead(row);
            continue;
        }
        TOrvField* f = FieldAt(col, row);
        if (!f || FCells.IsAttr(col, row) || !f->Editable())
            continue;
        FCells.SetChar(col, row, ch);
        MarkField(f);
        PaintCell(col, row);
        if (++col >= cols) {
            col = 0;
            row = (row + 1) % rows;
        }
    }
    RealPaint(false);
}

// ---- send-key lists ------------------------------------------------------------------------

void TOrvCustomEmulator::SendKeys(const std::string& Text)
{
    if (Text.find('@') == std::string::npos) {
        FSendKeyList.Assign(Text);
        ProcessSendKeyList();
        return;
    }

    const TKeyMnemonicMap& map = TOrvSendKeyList::Mnemonics();
    for (const TKeyPiece& piece : SplitKeyText(Text)) {
        if (piece.Kind == TKeyPiece::Text) {
            for (char ch : piece.Run) {
                char key = ch;
                DoKeyPressLocal(key);
            }
            continue;
        }
        if (piece.Kind == TKeyPiece::Prefix)
            continue;
        const TKeyMnemonic m = piece.Kind == TKeyPiece::Prefixed ? map.FindPrefixed(piece.Code) : map.Find(piece.Code);
        switch (m.Action) {
        case TKeyAction::Aid:
            SendAidKey(m.Key);
            return;
        case TKeyAction::Tab:
            DoKeyDownLocal("NextField", {});
            break;
        case TKeyAction::BackTab:
            DoKeyDownLocal("PriorField", {});
            break;
        case TKeyAction::EraseField:
            DoKeyDownLocal("EraseField", {});
            break;
        case TKeyAction::Backspace:
            DoKeyDownLocal("BackSpace", {});
            break;
        case TKeyAction::None:
            break;
        }
    }
}

void TOrvCustomEmulator::ProcessSendKeyList()
{
    if (FSendKeyList.Empty() || FHostInhibit)
        return;
    TORVFields* fields = GeTOrvFields();
    THostFields* edit = GetEditFields();
    if (!fields || !edit)
        return;
    TOrvFieldNavigator navigator(*fields, *edit, true);
    // The grid shows what the list's fields now hold.
    auto relay = [&](TOrvField* f) {
        FCells.PutField(*f, fields->IndexOf(f), RowCount(), GetColCount());
        RepaintField(f);
    };
    while (!FSendKeyList.Empty()) {
        const std::string item = FSendKeyList.TakeFront();
        if (!TOrvSendKeyList::IsToken(item)) {
            if (navigator.HasCurrent()) {
                TOrvField* f = navigator.CurrentField();
                f->SetData(item);
                relay(f);
            }
            continue;
        }
        if (FOrvCom)
            FOrvCom->SetAidKey(akNoOp);
        const std::string name = UpperCase(item.substr(1, item.size() - 2));
        if (const TOrvAidKey key = TOrvSendKeyList::TokenAid(name); key != akNoOp) {
            SendAidKey(key);
        } else if (name == "TAB" || name == "TAB+" || name == "RIGHTTAB") {
            navigator.Next();
        } else if (name == "LEFTTAB" || name == "TAB-") {
            navigator.Previous();
        } else if (name == "ERASEFIELD") {
            navigator.EraseField();
            relay(navigator.CurrentField());
        } else if (name == "BACKSPACE") {
            navigator.Backspace();
            relay(navigator.CurrentField());
        } else if (name == "RESET") {
            ProcessResetKey();
        }
        // An AID went out: the rest waits for the screen it brings.
        if (FOrvCom && FOrvCom->AidKey() != akNoOp)
            return;
    }
}

// ---- mouse ---------------------------------------------------------------------------------

void TOrvCustomEmulator::mousePressEvent(QMouseEvent* Event)
{
    if (Event->button() == Qt::LeftButton) {
        const QPoint pos = Event->position().toPoint();
        const QPoint cell = MouseCoord(pos.x(), pos.y());
        if (auto* hotspot = dynamic_cast<TOrvHotSpotField*>(GetHostField(cell.x(), cell.y()))) {
            FPressedHotSpot = hotspot;
            RepaintField(hotspot);
            return;
        }
    }
    TOrvScreen::mousePressEvent(Event);
}

void TOrvCustomEmulator::mouseReleaseEvent(QMouseEvent* Event)
{
    if (Event->button() != Qt::LeftButton || !FPressedHotSpot) {
        TOrvScreen::mouseReleaseEvent(Event);
        return;
    }
    auto* pressed = static_cast<TOrvHotSpotField*>(FPressedHotSpot);
    FPressedHotSpot = nullptr;
    RepaintField(pressed);
    const QPoint pos = Event->position().toPoint();
    const QPoint cell = MouseCoord(pos.x(), pos.y());
    if (GetHostField(cell.x(), cell.y()) != pressed)
        return;
    const std::string keys = pressed->ActionData();
    try {
        SendKeys(keys);
    } catch (...) {
        ReportKeyError(this);
    }
}
