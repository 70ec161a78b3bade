// Drives the emulator with arbitrary screens and keys: fields at any row, column and
// length (as trace files may carry them), then a run of typed characters, local
// functions, send-key texts, pastes, AID keys and cursor moves. No key may touch a cell
// outside the grid or leave the cursor outside the screen; refusals are X-LOCKs and the
// framework's exceptions, nothing else.
//
// Input: a flags byte (bit 0: 3270, bit 1: mask cells, bit 2: insert mode), a field
// count, five bytes per field (row, column, length, two attribute bytes), then the keys.

#include "FuzzQtApp.h"
#include "platform/Exception.h"
#include "uOrvCustomEmulator.h"
#include "uOrvPrompter.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>

#include <cstdlib>
#include <string>

namespace {

class TSilentPrompter : public TOrvPrompter {
public:
    bool InputText(QWidget*, const QString&, const QString&, QString& Value) override
    {
        Value = QStringLiteral("x");
        return true;
    }
    TAnswer MessageBoxText(QWidget*, const QString&, const QString&, TButtons, TIcon) override { return paOk; }
    void ShowErrorText(QWidget*, const QString&) override {}
    bool OpenFile(QWidget*, const std::string&, const std::string&, std::string&) override { return false; }
};

// An emulator that shows its own list and takes every field of it that can be typed
// into as its edit list.
class TFuzzEmulator : public TOrvCustomEmulator {
public:
    ~TFuzzEmulator() override { FEdit.Clear(); }
    THostFields* GetEditFields() override { return &FEdit; }
    bool Connected() override { return true; }
    void OnScreenAvailable(TObject*) override {}
    void Take(const TORVFields& List)
    {
        FEdit.Clear();
        SetOrvFields(&List);
        TORVFields* own = GeTOrvFields();
        for (int i = 0; i < own->Count(); ++i)
            if (own->Items(i)->Editable() && own->Items(i)->Len() > 0)
                FEdit.Add(own->Items(i));
        FEdit.CursorPos = own->CursorPos;
        FEdit.ChainPieces(RowCount() * GetColCount(), false);
    }

private:
    TORVFields FEdit;
};

const char* const LocalNames[] = { "Reset", "HEXA", "NextLine", "PriorField", "FieldExit", "FieldPlus",
    "FieldMinus", "NextField", "Insert", "Up", "Down", "Left", "Right", "UpSelect", "DownSelect", "LeftSelect",
    "RightSelect", "BackSpace", "Delete", "EraseEof", "EraseField", "End", "Home", "", "ScreenBegin", "ScreenEnd",
    "ViewRuler", "Dup", "FieldMark", "Restore", "Unknown", "backspace" };
const char* const AidNames[] = { "ENTER", "PF3", "PA1", "SYSREQ", "Help", "HOME", "Reset", "CLEAR" };

const TORVAttrTypes AttrBits[16] = { attUnProtected, attNumericOnly, attSignedNumeric, attAlphabeticOnly, attNumeric,
    attMagneticStripe, attMonoCase, attFieldExitRequired, attMandatoryFill, attMandatory, attRightZero, attRightBlank,
    attDupEnable, attAutoEnter, attByPass, attModified };

QApplication* gApp = nullptr;
TFuzzEmulator* gEmulator = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    gApp = StartOffscreenApplication(argc, argv);
    static TSilentPrompter prompter;
    SetOrvPrompter(&prompter);
    gEmulator = new TFuzzEmulator;
    gEmulator->resize(800, 400);
    gEmulator->Loaded();
    QImage image(gEmulator->size(), QImage::Format_RGB32);
    gEmulator->render(&image);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto next = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const uint8_t flags = next();
    TFuzzEmulator& emu = *gEmulator;
    emu.SetEmulationType(flags & 1 ? "TN3270" : "TN5250");
    emu.ScreenProps().SetUseInvalidCharsAsMask(flags & 2);

    TORVFields list;
    const int count = next() % 48;
    for (int i = 0; i < count && at < size; ++i) {
        auto* f = new TOrvField(80, 24);
        f->SetRow(next() % 48);
        f->SetCol(next() % 140 - 2);
        f->SetLen(next());
        const int bits = next() | next() << 8;
        TORVFieldAttribute a { attAlphanumeric, attNormal, attDisplay };
        a.Include(bits & 1 ? attUnProtected : attProtected);
        for (int b = 1; b < 16; ++b)
            if (bits & (1 << b))
                a.Include(AttrBits[b]);
        f->SetAttr(a);
        f->SetTabOrder(bits >> 13);
        list.Add(f);
    }
    list.CursorPos = static_cast<int16_t>(next() * 8);
    emu.Take(list);
    emu.SetInsertMode(flags & 4);
    emu.ProcessResetKey();
    emu.SetTypeAheadActive(false);

    const int cells = TScreenCells::MaxRows * TScreenCells::MaxCols;
    while (at < size) {
        const uint8_t op = next();
        try {
            if (op < 0x20) {
                emu.DoKeyDownLocal(LocalNames[op], {});
            } else if (op < 0x7F) {
                char key = static_cast<char>(op);
                emu.DoKeyPressLocal(key);
            } else if (op == 0x80) {
                emu.SetCursorPos(next() << 8 | next());
            } else if (op == 0x81 || op == 0x82) {
                std::string text;
                for (int n = next() % 24; n > 0 && at < size; --n)
                    text += static_cast<char>(next());
                if (op == 0x81) {
                    QGuiApplication::clipboard()->setText(QString::fromLatin1(text.data(), static_cast<int>(text.size())));
                    emu.Paste();
                } else {
                    emu.SendKeys(text);
                }
            } else if (op == 0x83) {
                emu.AidKeyPressed(AidNames[next() % 8]);
            } else if (op == 0x84) {
                emu.ShowScreen();
            } else if (op == 0x85) {
                const char a = static_cast<char>(next());
                emu.GlobalChangeChar(a, static_cast<char>(next()));
            } else if (op == 0x86) {
                emu.SetInputInhibitMsg("X-LOCK", static_cast<int>(next()) - 1);
            } else if (op == 0x87) {
                emu.SetTypeAheadActive(!emu.TypeAheadActive());
                if (!emu.TypeAheadActive())
                    emu.DoProcessKbdBuffer();
            } else if (op == 0x88) {
                emu.NextField(next() & 1);
                emu.PrevField(next() & 1);
            } else if (op == 0x89) {
                emu.TryCursorPos(static_cast<int16_t>(next() << 8 | next()), next() & 1);
            } else {
                emu.PutFields();
            }
        } catch (const Exception&) {
            // Hex entry and send-key lists refuse with the framework's exception.
        }
        if (emu.GetCursorPos() < 0 || emu.GetCursorPos() >= cells)
            std::abort();
    }
    QImage image(emu.size(), QImage::Format_RGB32);
    emu.render(&image);
    // Repaints and the screen-changed message of "Restore" are handled, not kept.
    QCoreApplication::sendPostedEvents(&emu);
    emu.SetTypeAheadActive(false);
    emu.SetCursorPos(0);
    return 0;
}
