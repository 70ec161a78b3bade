#include "uOrvDisplay.h"

#include <algorithm>
#include <cstring>

#include "Exception.h"
#include "uOrvLog.h"

namespace {

void CheckSize(int Rows, int Cols)
{
    if (Rows <= 0 || Cols <= 0 || Rows * Cols > TOrvdisplay::MaxCells)
        throw Exception("Invalid screen size");
}

} // namespace

TOrvdisplay::TOrvdisplay(int Rows, int Cols)
{
    CheckSize(Rows, Cols);
    FRows = Rows;
    FCols = Cols;
    FlagPlane.fill(CellChanged);
    SetCursorPosition(0);
    TOrvdisplay::clear();
}

void TOrvdisplay::clear()
{
    auto g = Lock();
    SetCursorPosition(0);
    FFormatted.store(false);
    FPlainTextLines.store(-1);
    const size_t n = static_cast<size_t>(FRows * FCols);
    std::fill_n(CharPlane.data(), n, uint8_t{0});
    std::fill_n(FlagPlane.data(), n, CellChanged);
    std::fill_n(AttrPlane.data(), n, uint8_t{0});
    std::fill_n(ExtPlane.data(), n, uint8_t{0});
}

void TOrvdisplay::unlock()
{
    SetHostLock(0);
}

void TOrvdisplay::update()
{
    {
        auto g = Lock();
        // Eight cells at a time: the plane is cleared after every record.
        const size_t n = static_cast<size_t>(FRows * FCols);
        constexpr uint64_t keep = ~(0x0101010101010101ULL * CellChanged);
        size_t i = 0;
        for (uint64_t w; i + 8 <= n; i += 8) {
            std::memcpy(&w, FlagPlane.data() + i, 8);
            w &= keep;
            std::memcpy(FlagPlane.data() + i, &w, 8);
        }
        for (; i < n; ++i)
            FlagPlane[i] &= static_cast<uint8_t>(~CellChanged);
    }
    FUpdated.store(true);
}

size_t TOrvdisplay::RunEnd(const uint8_t* P, size_t From, size_t To)
{
    const uint64_t same = P[From] * 0x0101010101010101ULL;
    size_t i = From + 1;
    for (uint64_t w; i + 8 <= To; i += 8) {
        std::memcpy(&w, P + i, 8);
        if (w != same)
            break;
    }
    while (i < To && P[i] == P[From])
        ++i;
    return i;
}

void TOrvdisplay::SetCursorPosition(int Pos)
{
    auto g = Lock();
    if (Pos < 0 || Pos > FRows * FCols - 1)
        Pos = 0;
    FCursorPos = Pos;
    FCursorRow = static_cast<uint8_t>(Pos / FCols + 1);
    FCursorCol = static_cast<uint8_t>(Pos % FCols + 1);
}

int TOrvdisplay::CursorPosition() const
{
    auto g = Lock();
    return FCursorPos;
}

int TOrvdisplay::CursorRow() const
{
    auto g = Lock();
    return FCursorRow;
}

int TOrvdisplay::CursorCol() const
{
    auto g = Lock();
    return FCursorCol;
}

int TOrvdisplay::GetSize() const
{
    auto g = Lock();
    return FRows * FCols;
}

int TOrvdisplay::Rows() const
{
    auto g = Lock();
    return FRows;
}

int TOrvdisplay::Cols() const
{
    auto g = Lock();
    return FCols;
}

void TOrvdisplay::SetSize(int Rows, int Cols)
{
    CheckSize(Rows, Cols);
    auto g = Lock();
    FRows = Rows;
    FCols = Cols;
    if (FCursorPos > FRows * FCols - 1)
        SetCursorPosition(0);
    else
        SetCursorPosition(FCursorPos);
}

void TOrvdisplay::SetHostLock(uint32_t Reasons)
{
    ChangeStatus([&](TOrvOperatorStatus& S) { S.LockReasons = (S.LockReasons & lrOperator) | (Reasons & ~uint32_t(lrOperator)); });
}

void TOrvdisplay::SetOperatorError(int Code)
{
    ChangeStatus([&](TOrvOperatorStatus& S) {
        S.LockReasons |= lrOperator;
        S.ErrorCode = Code;
    });
}

void TOrvdisplay::ResetOperatorError()
{
    ChangeStatus([](TOrvOperatorStatus& S) {
        S.LockReasons &= ~uint32_t(lrOperator);
        S.ErrorCode = 0;
    });
}

void TOrvdisplay::SetInsertMode(bool Value)
{
    ChangeStatus([&](TOrvOperatorStatus& S) { S.InsertMode = Value; });
}

void TOrvdisplay::ChangeStatus(const std::function<void(TOrvOperatorStatus&)>& Change)
{
    TOrvOperatorStatus old, now;
    TNotifyEvent handler;
    {
        std::lock_guard<std::mutex> g(FStatusLock);
        old = FOperator;
        Change(FOperator);
        now = FOperator;
        handler = FOnStatusChange;
    }
    MsgLog(5, "OldStatus: " + old.Text() + " ; NewStatus: " + now.Text());
    if (handler && !(now == old))
        handler(this);
}

void TOrvdisplay::CopyTo(TOrvScreenSnapshot& Screen) const
{
    Screen.Resize(FRows, FCols);
    Screen.Cursor = FCursorPos;
    Screen.Status = OperatorStatus();
    const int lines = FPlainTextLines.load();
    Screen.PlainText = lines >= 0;
    Screen.PlainTextLines = std::max(lines, 0);
    const int size = Screen.Size();
    std::copy_n(CharPlane.begin(), size, Screen.Engine.Chars.begin());
    std::copy_n(FlagPlane.begin(), size, Screen.Engine.Flags.begin());
    std::copy_n(ExtPlane.begin(), size, Screen.Engine.Ext.begin());
}

std::string TOrvdisplay::Status() const
{
    return OperatorStatus().Text();
}

TOrvOperatorStatus TOrvdisplay::OperatorStatus() const
{
    std::lock_guard<std::mutex> g(FStatusLock);
    return FOperator;
}

TNotifyEvent TOrvdisplay::GetOnStatusChange() const
{
    std::lock_guard<std::mutex> g(FStatusLock);
    return FOnStatusChange;
}

void TOrvdisplay::SetOnStatusChange(const TNotifyEvent& Handler)
{
    std::lock_guard<std::mutex> g(FStatusLock);
    FOnStatusChange = Handler;
}
