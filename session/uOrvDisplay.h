#pragma once
// The screen image of a display session: four byte planes of one cell per screen
// position, a cursor and a status text. The 3270 and 5250 engines derive their displays
// from TOrvdisplay and give the planes their meaning; the base fixes only that bit 0x08 of
// a cell-flag byte means "changed since the last display update".
//
// Threads: the session's reader thread writes the planes while records arrive; the thread
// that sends an AID reads them and writes typed fields back. Whoever touches the planes,
// the cursor or the size holds Lock() (recursive, so an engine may hold it across calls
// into the base). Never raise a session event or wait for another thread while holding
// it: SetStatus calls the status-change callback only after releasing it.

#include "Delegate.h"
#include "uOrvScreenSnapshot.h"

#include <QObject>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TOrvdisplay : public QObject {
public:
    // 27 x 132 cells plus one spare: the largest screen of either engine.
    static constexpr int MaxCells = 27 * 132;
    static constexpr int PlaneSize = MaxCells + 1;
    static constexpr uint8_t CellChanged = 0x08;

    using TPlane = std::array<uint8_t, PlaneSize>;

    // Rows x Cols must lie within MaxCells (Exception "Invalid screen size" otherwise).
    // The base clear runs here; a descendant whose clear does more calls it from its own
    // constructor, since C++ does not dispatch to it from a base constructor.
    TOrvdisplay(int Rows, int Cols);
    ~TOrvdisplay() override = default;

    // The end of the run of bytes equal to P[From] in [From, To) (From below To), eight
    // bytes at a time: for the passes over a plane that go a run at a time.
    static size_t RunEnd(const uint8_t* P, size_t From, size_t To);

    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock<std::recursive_mutex>(FLock); }

    virtual void clear();
    virtual void unlock();
    virtual void update();

    // Out-of-range positions (negative, or past the last cell) become 0.
    void SetCursorPosition(int Pos);
    int CursorPosition() const;
    // The cursor as 1-based row and column.
    int CursorRow() const;
    int CursorCol() const;

    int GetSize() const;
    int Rows() const;
    int Cols() const;
    // A new screen size within the fixed planes (alternate size, BIND); raises
    // "Invalid screen size" when Rows x Cols is 0 or beyond MaxCells. The planes keep their bytes.
    void SetSize(int Rows, int Cols);

    // The host's lock reasons (lrSystem, lrSending, lrWaiting; 0 unlocks); an operator
    // error stays until Reset. Logs the change at level 5 and calls the status-change
    // callback, with the display as Sender, when the status actually changed.
    void SetHostLock(uint32_t Reasons);
    // The text of the operator status, derived from its bits.
    std::string Status() const;
    TOrvOperatorStatus OperatorStatus() const;
    // An operator error (X-LOCK with its code) locks the keyboard until ResetOperatorError.
    void SetOperatorError(int Code);
    void ResetOperatorError();
    void SetInsertMode(bool Value);

    TNotifyEvent GetOnStatusChange() const;
    void SetOnStatusChange(const TNotifyEvent& Handler);

    bool Formatted() const { return FFormatted.load(); }
    void SetFormatted(bool Value) { FFormatted.store(Value); }
    bool Updated() const { return FUpdated.load(); }
    void SetUpdated(bool Value) { FUpdated.store(Value); }
    // Copies size, cursor, operator status and the character, cell-flag and extended
    // planes into Screen (its engine planes). The caller holds Lock().
    void CopyTo(TOrvScreenSnapshot& Screen) const;

    // Lines of a plain-text record the planes show, or -1 while they show a host screen.
    int PlainTextLines() const { return FPlainTextLines.load(); }
    void SetPlainTextLines(int Lines) { FPlainTextLines.store(Lines); }

    // Cell c of row r (both 0-based) is element r * Cols() + c. Guard with Lock().
    TPlane CharPlane{};
    TPlane AttrPlane{};
    TPlane FlagPlane{};
    TPlane ExtPlane{};

private:
    void ChangeStatus(const std::function<void(TOrvOperatorStatus&)>& Change);

    mutable std::recursive_mutex FLock;
    mutable std::mutex FStatusLock;
    std::atomic<bool> FFormatted{false};
    std::atomic<bool> FUpdated{false};
    std::atomic<int> FPlainTextLines{-1};
    TOrvOperatorStatus FOperator;
    TNotifyEvent FOnStatusChange;
    int FCursorPos = 0;
    int FRows = 0;
    int FCols = 0;
    uint8_t FCursorRow = 1;
    uint8_t FCursorCol = 1;
};
