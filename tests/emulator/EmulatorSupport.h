#pragma once
// Shared by the emulator's tests: screens built from 3270 and 5250 records run through the
// real engines, a session that holds those field lists and counts every AID it sends,
// and an emulator bound to it the way the emulator component binds a live session.

#include "emulator/ScreenLookSupport.h"
#include "hosts/FakeTn3270Host.h"
#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "session/Tn5250Helpers.h"
#include "uOrv3270e.h"
#include "uOrv5250.h"
#include "uOrvCustomEmulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// A 5250 Write To Display after Clear Unit, built field by field. Rows and columns are
// 1-based; a field's attribute takes the cell before its first.
class T5250Screen {
public:
    T5250Screen& Text(int Row, int Col, std::string_view Text)
    {
        FHex += " 11 " + Byte(Row) + " " + Byte(Col - 1) + " 20 " + ToHex(FakeTn3270::Ebcdic(Text));
        return *this;
    }
    // An input field of Len cells whose format words are Ffw1 Ffw2 (0x40 0x00 for a plain
    // one), with Data written into it.
    T5250Screen& Input(int Row, int Col, int Len, uint8_t Ffw1, uint8_t Ffw2, std::string_view Data = {})
    {
        FHex += " 11 " + Byte(Row) + " " + Byte(Col - 1) + " 1D " + Byte(Ffw1) + " " + Byte(Ffw2) + " 24 00 " + Byte(Len);
        if (!Data.empty())
            FHex += " " + ToHex(FakeTn3270::Ebcdic(Data));
        // The attribute that ends the field.
        FHex += " 11 " + Byte(Row + (Col + Len - 1) / 80) + " " + Byte((Col + Len - 1) % 80 + 1) + " 20";
        return *this;
    }
    T5250Screen& Cursor(int Row, int Col)
    {
        FHex += " 13 " + Byte(Row) + " " + Byte(Col);
        return *this;
    }
    std::string Record() const { return Rec5250(0x03, FHex); }

private:
    static std::string Byte(int Value)
    {
        static const char* digits = "0123456789ABCDEF";
        return { digits[(Value >> 4) & 15], digits[Value & 15] };
    }
    std::string FHex = "04 40 04 11 00 08";
};

inline void PlayBytes(TOrvComApi& Session, const std::string& Bytes)
{
    TOrvRecord r;
    r.Data = reinterpret_cast<const uint8_t*>(Bytes.data());
    r.Len = Bytes.size();
    r.Binary = true;
    Session.PlayRecord(r);
}

// A session that holds the field lists a real engine built, reports rows, columns,
// connection, lock and state as the test sets them, and counts every AID that goes out,
// whatever the path. Like the engines, it sends nothing while disconnected or locked, and
// a 3270 sends none of the 5250's keys.
class TTestSession : public TOrvComApi {
public:
    explicit TTestSession(const std::string& Kind) { SetSessionKind(Kind); }
    ~TTestSession() override { MarkDestroying(); }

    // The screen an engine built from its records.
    void TakeScreen(TOrvComApi& Engine)
    {
        SetRows(Engine.GetRows());
        SetCols(Engine.GetCols());
        PublishFieldLists(Engine.FieldLists());
    }
    void SetLockedFlag(bool Value) { SetLocked(Value); }
    void SetState(TSessionState Value) { SetSessionState(Value); }

    bool IsConnected() override { return Online; }
    void SetAidKey(TOrvAidKey Key) override
    {
        TOrvComApi::SetAidKey(Key);
        if (Key == akNoOp || Key == akReset || !Online || IsLocked() || !Sends(Key))
            return;
        Sent.push_back(NameOf(Key));
        SentFields.push_back(TypedText(*TakeTypedFields()));
        if (LockOnSend) {
            SetLocked(true);
            if (OnLock)
                OnLock();
        }
    }
    void SendAid(const std::string& Name) override
    {
        const std::string name = UpperCase(Name);
        for (int k = akEnter; k <= akRecordBackSpace; ++k)
            if (NameOf(static_cast<TOrvAidKey>(k)) == name && (k == akReset || Sends(static_cast<TOrvAidKey>(k))))
                return SetAidKey(static_cast<TOrvAidKey>(k));
        if (const TOrvAidKey key = PfPaFromName(name, true); key != akNoOp)
            return SetAidKey(key);
        throw Exception("Invalid AidKey");
    }
    void SetErrorString(const std::string& Text) override { ErrorStrings.push_back(Text); }
    using TOrvComApi::SendSysReq;
    void SendSysReq(const std::string& Command) override
    {
        SysReqCommands.push_back(Command);
        TOrvComApi::SendSysReq();
    }
    std::string GetConversionTable() override { return {}; }
    void SetConversionTable(const std::string&) override {}
    void GenHostFields() override {}
    void ShowEditor(QWidget*) override {}
    std::string GetScreenRowEx(int, bool, bool) override { return {}; }

    // "R2C12=abc" for each modified edit field, then "@" and the cursor.
    static std::string TypedText(const TOrvFieldLists& Lists)
    {
        std::string s;
        const TORVFields& edit = Lists.EditFields;
        for (int i = 0; i < edit.Count(); ++i)
            if (edit.Items(i)->Modified())
                s += edit.Items(i)->Name() + "=" + edit.Items(i)->Data() + " ";
        return s + "@" + std::to_string(edit.CursorPos);
    }

    bool Online = true;
    bool LockOnSend = false;
    std::function<void()> OnLock;
    std::vector<std::string> Sent;
    std::vector<std::string> SentFields;
    std::vector<std::string> ErrorStrings;
    std::vector<std::string> SysReqCommands;

private:
    bool Sends(TOrvAidKey Key) const
    {
        const bool only5250 = Key == akHelp || Key == akPrint || Key == akPgUp || Key == akPgDown || Key == akPgLeft
            || Key == akPgRight || Key == akRecordBackSpace;
        return SessionKind() == "TN5250" || !only5250;
    }
    static std::string NameOf(TOrvAidKey Key)
    {
        switch (Key) {
        case akEnter: return "ENTER";
        case akClear: return "CLEAR";
        case akATTN: return "ATTN";
        case akSysReq: return "SYSREQ";
        case akReset: return "RESET";
        case akPgUp: return "PGUP";
        case akPgDown: return "PGDOWN";
        case akPgLeft: return "PGLEFT";
        case akPgRight: return "PGRIGHT";
        case akPrint: return "PRINT";
        case akHelp: return "HELP";
        case akRecordBackSpace: return "RECBACKSPACE";
        default: return PfPaName(Key);
        }
    }
};

// A 3270 screen with a protected title on row 1 and an input field of 10 cells at row
// InputRow, column 10, with the cursor in it.
inline FakeTn3270::TScreen Form(const std::string& Title, int InputRow)
{
    FakeTn3270::TScreen s;
    s.At(1, 2).Field(FakeTn3270::Protected).Text(Title);
    s.At(InputRow, 10).Field(FakeTn3270::Unprotected).Cursor();
    s.At(InputRow, 21).Field(FakeTn3270::Protected);
    return s;
}

// A test session that shows the screen an engine built from Screen and tells its handlers.
inline void Publish(TTestSession& Session, const FakeTn3270::TScreen& Screen)
{
    TOrv3270E engine;
    PlayBytes(engine, Screen.Data());
    Session.TakeScreen(engine);
    Session.NotifyEvent(ceScreenChanged);
}

// The emulator as the emulator component binds it: the session's field lists, the
// session's connection, AIDs sent through the session, and type-ahead driven by lock
// and unlock.
class TTestEmulator : public TOrvCustomEmulator {
public:
    using TOrvCustomEmulator::TOrvCustomEmulator;

    TORVFields* GeTOrvFields() override { return WorkLists() ? &WorkLists()->Fields : TOrvCustomEmulator::GeTOrvFields(); }
    THostFields* GetEditFields() override { return WorkLists() ? &WorkLists()->EditFields : nullptr; }
    bool Connected() override { return FOrvCom && FOrvCom->IsConnected(); }
    void OnScreenAvailable(TObject*) override { Refresh(); }
    void CMScreenChanged() override
    {
        ++ScreenChanges;
        Refresh();
    }
    bool AidKeyPressed(const std::string& AidKey) override
    {
        const bool go = TOrvCustomEmulator::AidKeyPressed(AidKey);
        if (go)
            FOrvCom->SendAid(AidKey);
        return go;
    }

    // A new screen from the session: shown, with the cursor where the host put it.
    void Refresh()
    {
        TakeScreenLists(FOrvCom ? FOrvCom->FieldLists() : nullptr);
        ShowScreen();
        if (WorkLists())
            TryCursorPos(WorkLists()->Fields.CursorPos - 1, true);
    }
    void HostLock()
    {
        SetInputInhibitByHost(true);
        SetTypeAheadActive(true);
    }
    void HostUnlock()
    {
        SetInputInhibitByHost(false);
        DoProcessKbdBuffer();
    }

    int ScreenChanges = 0;
};

// An emulator of cells 10 x 16 pixels bound to a test session.
class EmulatorTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gFace = std::make_unique<TestScreenFace>(); }
    static void TearDownTestSuite() { gFace.reset(); }
    void SetUp() override { ASSERT_TRUE(gFace->Loaded()); }

    void Open3270(const FakeTn3270::TScreen& Screen)
    {
        TOrv3270E engine;
        PlayBytes(engine, Screen.Data());
        Bind("TN3270", engine);
    }
    void Open5250(const T5250Screen& Screen)
    {
        TOrv5250 engine;
        PlayBytes(engine, Screen.Record());
        Bind("TN5250", engine);
    }
    // The next screen of the same session.
    void Next3270(const FakeTn3270::TScreen& Screen)
    {
        TOrv3270E engine;
        PlayBytes(engine, Screen.Data());
        Session->TakeScreen(engine);
        Emu->Refresh();
    }

    void Bind(const std::string& Kind, TOrvComApi& Engine)
    {
        Emu.reset();
        Session = std::make_unique<TTestSession>(Kind);
        Session->SetState(ssLuLu);
        Session->TakeScreen(Engine);
        Emu = std::make_unique<TTestEmulator>();
        Emu->SetOrvCom(Session.get());
        Emu->resize(800, Emu->RowCount() * 16);
        Emu->Loaded();
        Emu->Refresh();
    }

    void Type(std::string_view Text)
    {
        for (char c : Text) {
            char key = c;
            Emu->KeyPress(key);
        }
    }
    void Key(const std::string& Name) { Emu->DoKeyDownLocal(Name, {}); }
    void CursorAt(int Row, int Col) { Emu->SetCursorPos((Row - 1) * Emu->GetColCount() + Col - 1); }
    std::pair<int, int> Cursor() const { return { Emu->GetCursorRow(), Emu->GetCursorCol() }; }

    // Cells of a row from a column (1-based): '.' empty, '|' attribute.
    std::string Cells(int Row, int Col, int Len) const
    {
        std::string s;
        for (int c = Col; c < Col + Len; ++c) {
            const char ch = Emu->GetCharAt(c, Row);
            s += ch == 0 ? '.' : ch == 1 ? '|' : ch;
        }
        return s;
    }
    TOrvField* EditField(int Index) const { return Emu->GetEditFields()->Items(Index); }
    // The X-LOCK code on the 5250 error line, -1 without an X-LOCK, 0 for one without code.
    int XLockCode() const
    {
        if (!Emu->InputInhibited())
            return -1;
        const std::string& text = Emu->GeTOrvFields()->HeaderField()->Data();
        if (text.size() < 4 || !std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
        return std::stoi(text.substr(0, 4));
    }
    void Reset() { Emu->ProcessResetKey(); }

    static inline std::unique_ptr<TestScreenFace> gFace;
    std::unique_ptr<TTestSession> Session;
    std::unique_ptr<TTestEmulator> Emu;
};
