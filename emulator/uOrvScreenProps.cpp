/*
 * Holds the screen's look (colours, font, borders, cursor kind) and its storage. Each TScreenProps
 * gets a screen face at construction: an installed one, a counted share of one process-wide
 * registration of the font file, or a fallback face. It gives the share back when destroyed, so
 * the file is unregistered only with its last user. Looks are written and read as versioned
 * records through TWriter/TReader. ReadFromReader fills copies and applies them only at the end,
 * so a damaged record raises without changing the object. A snapshot stream keeps the factory
 * default that RevertToFactoryDefault reloads.
 */
#include "uOrvScreenProps.h"

#include "platform/ByteString.h"
#include "platform/ModulePath.h"
#include "session/uOrvLog.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QThread>

#include <atomic>
#include <mutex>

namespace {

const char* const ScreenFaceName = "ORVANE";
const char* const FallbackFaceName = "Courier New";
const char* const ScreenFontFile = "orvane.fon";
// Buffer size of each TWriter/TReader opened on a stream here.
const int ValueStreamBufSize = 2048;

// The one registration of the screen font file in this process, shared by every
// TScreenProps that found the face through it.
struct TFontRegistration {
    // Guards Id, Users and Dir; the props can be built off the GUI thread, and the face check
    // there is skipped.
    std::mutex Lock;
    // The id from QFontDatabase::addApplicationFont, or -1 while the file is not registered.
    int Id = -1;
    // How many TScreenProps hold a FileShare; an installed face is never counted.
    int Users = 0;
    std::string Dir; // empty: the library's folder
};

TFontRegistration& Registration()
{
    // A function-local static, so it is built on first use whatever the order of static
    // initialisation.
    static TFontRegistration r;
    return r;
}

bool IsScreenFace(const QString& Family)
{
    // The face name is compared without case, so a family spelled "Orvane" also counts.
    return Family.compare(QLatin1String(ScreenFaceName), Qt::CaseInsensitive) == 0;
}

bool ScreenFaceListed()
{
    // Without a QGuiApplication the font database cannot be asked, so the face is taken as absent.
    if (!qGuiApp)
        return false;
    const QStringList families = QFontDatabase::families();
    for (const QString& f : families)
        if (IsScreenFace(f))
            return true;
    return false;
}

enum class TFaceSource { Installed, FileShare, Missing };

// Finds the screen face for a new TScreenProps: a share of this process's registration of
// the font file when there is one (so that freeing one object never takes the face from
// the others), else the installed face, else the file, registered now.
TFaceSource AcquireScreenFace()
{
    TFontRegistration& r = Registration();
    std::lock_guard lock(r.Lock);
    // Only the first acquirer does the lookup; later ones just join the existing registration
    // below.
    if (r.Id < 0) {
        if (!qGuiApp)
            return TFaceSource::Missing;
        // An installed face needs no registration, so Users stays unchanged and the destructor
        // releases nothing.
        if (ScreenFaceListed())
            return TFaceSource::Installed;
        const std::string dir = r.Dir.empty() ? ModuleDir() : r.Dir;
        const int id = QFontDatabase::addApplicationFont(BytesToFileName(dir + ScreenFontFile));
        if (id < 0)
            return TFaceSource::Missing;
        bool hasFace = false;
        // The file may register several families; it is kept only when one of them is the screen
        // face.
        for (const QString& f : QFontDatabase::applicationFontFamilies(id))
            hasFace = hasFace || IsScreenFace(f);
        if (!hasFace) {
            // A file of another face would leave "ORVANE" resolving to some default font.
            QFontDatabase::removeApplicationFont(id);
            return TFaceSource::Missing;
        }
        r.Id = id;
    }
    // Every FileShare result, whether from the first registration or a later join, adds one user;
    // ReleaseFontFile takes it back.
    ++r.Users;
    return TFaceSource::FileShare;
}

void ReleaseFontFile()
{
    TFontRegistration& r = Registration();
    std::lock_guard lock(r.Lock);
    // The Users check stops an extra release from going below zero; the font is removed only when
    // the count reaches 0.
    if (r.Users > 0 && --r.Users == 0 && r.Id >= 0) {
        // At shutdown the application may already be gone; the id is still cleared so a later
        // acquire registers again.
        if (qGuiApp)
            QFontDatabase::removeApplicationFont(r.Id);
        r.Id = -1;
    }
}

// Enumerations are stored as ordinals; one outside the type marks a damaged record.
template <class E> E ReadOrdinal(TReader& Reader, int Count)
{
    // Valid ordinals are 0..Count-1; with Count 3, a stored 3 or -1 raises EReadError.
    const int32_t v = Reader.ReadInteger();
    if (v < 0 || v >= Count)
        throw EReadError("Invalid property value");
    return static_cast<E>(v);
}

TFontStyles BoldIf(bool Bold)
{
    // Only boldness is stored in records, so a read style is either {fsBold} or empty.
    return Bold ? TFontStyles { fsBold } : TFontStyles {};
}

// Windows system colour indexes 0..30 and the palette roles that play their parts here.
struct TSysColorRole {
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};
// Indexed by the low byte of a system TColor; entry 0 is index 0, through entry 30.
const TSysColorRole SysColorRoles[] = {
    { QPalette::Active, QPalette::Button }, // scroll bar
    { QPalette::Active, QPalette::Window }, // desktop
    { QPalette::Active, QPalette::Highlight }, // active caption
    { QPalette::Inactive, QPalette::Highlight }, // inactive caption
    { QPalette::Active, QPalette::Window }, // menu
    { QPalette::Active, QPalette::Base }, // window
    { QPalette::Active, QPalette::Shadow }, // window frame
    { QPalette::Active, QPalette::WindowText }, // menu text
    { QPalette::Active, QPalette::Text }, // window text
    { QPalette::Active, QPalette::HighlightedText }, // caption text
    { QPalette::Active, QPalette::Window }, // active border
    { QPalette::Inactive, QPalette::Window }, // inactive border
    { QPalette::Active, QPalette::Dark }, // application workspace
    { QPalette::Active, QPalette::Highlight }, // highlight
    { QPalette::Active, QPalette::HighlightedText }, // highlight text
    { QPalette::Active, QPalette::Button }, // button face
    { QPalette::Active, QPalette::Dark }, // button shadow
    { QPalette::Disabled, QPalette::Text }, // grey text
    { QPalette::Active, QPalette::ButtonText }, // button text
    { QPalette::Inactive, QPalette::HighlightedText }, // inactive caption text
    { QPalette::Active, QPalette::Light }, // button highlight
    { QPalette::Active, QPalette::Shadow }, // 3-D dark shadow
    { QPalette::Active, QPalette::Midlight }, // 3-D light
    { QPalette::Active, QPalette::ToolTipText }, // info text
    { QPalette::Active, QPalette::ToolTipBase }, // info background
    { QPalette::Active, QPalette::Window }, // (unused index)
    { QPalette::Active, QPalette::Link }, // hot light
    { QPalette::Active, QPalette::Highlight }, // active caption gradient
    { QPalette::Inactive, QPalette::Highlight }, // inactive caption gradient
    { QPalette::Active, QPalette::Highlight }, // menu highlight
    { QPalette::Active, QPalette::Window }, // menu bar
};

} // namespace

// --- colours and fonts ------------------------------------------------------------------

QColor ColorToQColor(TColor Color, const QPalette& Palette)
{
    // clNone becomes an invalid QColor, which callers can test with isValid().
    if (Color == clNone)
        return QColor();
    const auto value = static_cast<uint32_t>(Color);
    // A high byte of 0xFF marks a system colour whose low byte indexes SysColorRoles; an index
    // past the table falls back to the active Window colour.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        const uint32_t index = value & 0xFFu;
        const TSysColorRole r = index < std::size(SysColorRoles) ? SysColorRoles[index]
                                                                 : TSysColorRole { QPalette::Active, QPalette::Window };
        return Palette.color(r.Group, r.Role);
    }
    // Other values hold red in the low byte, then green, then blue: 0x00FF8000 gives QColor(0,
    // 128, 255).
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

QColor ColorToQColor(TColor Color)
{
    // Without a running application there is no app palette, so a default QPalette supplies the
    // system colours.
    return ColorToQColor(Color, qGuiApp ? QGuiApplication::palette() : QPalette());
}

QFont ScreenFontToQFont(const TScreenFont& Font)
{
    QFont f(BytesToQString(Font.Name));
    // A size of 0 or less leaves QFont's default point size in place.
    if (Font.Size > 0)
        f.setPointSize(Font.Size);
    f.setBold(Font.Bold);
    // Only fixed pitch is requested; other pitches leave the QFont's own pitch setting.
    if (Font.Pitch == fpFixed)
        f.setFixedPitch(true);
    return f;
}

bool OrvaneFontAvailable()
{
    {
        // The lock is dropped before ScreenFaceListed so the font database is not queried while it
        // is held.
        TFontRegistration& r = Registration();
        std::lock_guard lock(r.Lock);
        if (r.Id >= 0)
            return true;
    }
    return ScreenFaceListed();
}

std::string OrvaneFontDir()
{
    TFontRegistration& r = Registration();
    std::lock_guard lock(r.Lock);
    return r.Dir.empty() ? ModuleDir() : r.Dir;
}

void SetOrvaneFontDir(const std::string& Dir)
{
    TFontRegistration& r = Registration();
    std::lock_guard lock(r.Lock);
    // A non-empty folder gets a trailing '/', because the file name is appended directly: "fonts"
    // becomes "fonts/".
    r.Dir = Dir.empty() || Dir.back() == '/' ? Dir : Dir + '/';
}

int OrvaneFontRegistrations()
{
    TFontRegistration& r = Registration();
    std::lock_guard lock(r.Lock);
    return r.Users;
}

TScreenFaceCheck CheckScreenFace(const TScreenFont& Font)
{
    // QFontInfo reports the family actually matched, which can differ from the name requested when
    // the face is missing.
    const QFontInfo info(ScreenFontToQFont(Font));
    TScreenFaceCheck check { QStringToBytes(info.family()), info.fixedPitch() };
    std::string text = "Screen font \"" + Font.Name + "\" is drawn with \"" + check.Family + "\"";
    if (check.FixedPitch) {
        // Both outcomes go to the log; only the non-monospaced case also raises a Qt warning.
        MsgLog(1, text);
    } else {
        // fontconfig maps "Courier New" to a monospaced face only where one is installed.
        text += ", which is not monospaced; install a monospaced face such as Liberation Mono "
                "(Debian: fonts-liberation)";
        MsgLog(1, text);
        qWarning("%s", text.c_str());
    }
    return check;
}

// --- viewport ---------------------------------------------------------------------------

TScreenViewport::TScreenViewport(TMethod<void()> Changed)
    : FChanged(std::move(Changed))
{
}

void TScreenViewport::Changed()
{
    // An empty callback makes every setter just store the value.
    if (FChanged)
        FChanged();
}

void TScreenViewport::SetTopRow(int Value)
{
    FTopRow = Value;
    Changed();
}

void TScreenViewport::SetBottomRow(int Value)
{
    FBottomRow = Value;
    Changed();
}

void TScreenViewport::SetLeftCol(int Value)
{
    FLeftCol = Value;
    Changed();
}

void TScreenViewport::SetRightCol(int Value)
{
    FRightCol = Value;
    Changed();
}

// Cell is 0-based while the viewport bounds are 1-based, hence the -1. With columns 1..80, x 85
// becomes 79 and x -3 becomes 0.
QPoint TScreenViewport::Restrict(QPoint Cell) const
{
    if (Cell.x() > FRightCol - 1)
        Cell.setX(FRightCol - 1);
    if (Cell.x() < FLeftCol - 1)
        Cell.setX(FLeftCol - 1);
    if (Cell.y() > FBottomRow - 1)
        Cell.setY(FBottomRow - 1);
    // The lower bounds are applied last, so they win when the viewport is inverted.
    if (Cell.y() < FTopRow - 1)
        Cell.setY(FTopRow - 1);
    return Cell;
}

// --- basic colours ----------------------------------------------------------------------

namespace orvscreen {

// Four colours, then one bold flag for each of them; ReadFromReader expects exactly this order.
void THostBasicColors::WriteToWriter(TWriter& Writer) const
{
    Writer.WriteInteger(ProtectedNormal);
    Writer.WriteInteger(ProtectedHigh);
    Writer.WriteInteger(UnprotectedNormal);
    Writer.WriteInteger(UnprotectedHigh);
    Writer.WriteBoolean(ProtectedNormalStyle.Contains(fsBold));
    Writer.WriteBoolean(ProtectedHighStyle.Contains(fsBold));
    Writer.WriteBoolean(UnprotectedNormalStyle.Contains(fsBold));
    Writer.WriteBoolean(UnprotectedHighStyle.Contains(fsBold));
}

void THostBasicColors::ReadFromReader(TReader& Reader)
{
    // Reading into a temporary keeps *this unchanged when the reader raises partway.
    THostBasicColors r;
    r.ProtectedNormal = Reader.ReadInteger();
    r.ProtectedHigh = Reader.ReadInteger();
    r.UnprotectedNormal = Reader.ReadInteger();
    r.UnprotectedHigh = Reader.ReadInteger();
    r.ProtectedNormalStyle = BoldIf(Reader.ReadBoolean());
    r.ProtectedHighStyle = BoldIf(Reader.ReadBoolean());
    r.UnprotectedNormalStyle = BoldIf(Reader.ReadBoolean());
    r.UnprotectedHighStyle = BoldIf(Reader.ReadBoolean());
    *this = r;
}

void THostBasicColors::SaveToStream(TStream& Stream) const
{
    TWriter w(Stream, ValueStreamBufSize);
    WriteToWriter(w);
}

void THostBasicColors::LoadFromStream(TStream& Stream)
{
    TReader r(Stream, ValueStreamBufSize);
    ReadFromReader(r);
}

} // namespace orvscreen

// --- extended colours -------------------------------------------------------------------

bool HostColorToExtended(int Code, TTWExtendedColors& Color)
{
    // Host colour codes 1..7 in order; for example, Code 2 gives ecRed. Any other code returns
    // false and leaves Color untouched.
    static const TTWExtendedColors byCode[] = { ecBlue, ecRed, ecFuchsia, ecLime, ecAqua, ecYellow, ecWhite };
    if (Code < 1 || Code > 7)
        return false;
    Color = byCode[Code - 1];
    return true;
}

void THostExtendedColors::WriteToWriter(TWriter& Writer) const
{
    // The leading 1 is a record version; ReadFromReader recognises values 1..10 there.
    Writer.WriteInteger(1);
    for (TColor c : MapTo)
        Writer.WriteInteger(c);
    for (TColor c : MapToBack)
        Writer.WriteInteger(c);
    for (TFontStyles s : MapToStyle)
        Writer.WriteBoolean(s.Contains(fsBold));
}

void THostExtendedColors::ReadFromReader(TReader& Reader)
{
    // Starts from a copy of the current maps, so parts a record lacks keep their present values.
    THostExtendedColors r = *this;
    const int32_t first = Reader.ReadInteger();
    // Records without a version start directly with the first foreground colour, so that integer
    // is used as MapTo[0].
    const bool versioned = first >= 1 && first <= 10;
    r.MapTo[0] = versioned ? Reader.ReadInteger() : first;
    for (int i = 1; i < ExtendedColorCount; ++i)
        r.MapTo[i] = Reader.ReadInteger();
    // Backgrounds are present only in versioned records of version 9 or lower; the records written
    // here use version 1.
    if (versioned && first <= 9)
        for (TColor& c : r.MapToBack)
            c = Reader.ReadInteger();
    for (TFontStyles& s : r.MapToStyle)
        s = BoldIf(Reader.ReadBoolean());
    *this = r;
}

void THostExtendedColors::SaveToStream(TStream& Stream) const
{
    TWriter w(Stream, ValueStreamBufSize);
    WriteToWriter(w);
}

void THostExtendedColors::LoadFromStream(TStream& Stream)
{
    TReader r(Stream, ValueStreamBufSize);
    ReadFromReader(r);
}

// --- screen properties ------------------------------------------------------------------

TScreenProps::TScreenProps(std::string EmulationType)
    : FEmulationType(std::move(EmulationType))
{
    // Only a FileShare must be released in the destructor; a missing face falls back to the
    // fallback face name.
    const TFaceSource source = AcquireScreenFace();
    FFontAdded = source == TFaceSource::FileShare;
    FFont.Name = source == TFaceSource::Missing ? FallbackFaceName : ScreenFaceName;
    FFont.Charset = 0;
    FFont.Size = 10;
    // The atomic exchange makes the face check run once per process, and only on the GUI thread
    // where QFontInfo may be used.
    static std::atomic<bool> faceChecked { false };
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread() && !faceChecked.exchange(true))
        CheckScreenFace(FFont);
}

TScreenProps::~TScreenProps()
{
    if (FFontAdded)
        ReleaseFontFile();
}

void TScreenProps::Assign(const TScreenProps& Source)
{
    // Self-assignment would clear FFactoryDefault before copying its own bytes.
    if (&Source == this)
        return;
    FEditBackColor = Source.FEditBackColor;
    FBackColor = Source.FBackColor;
    FEditBorderStyle = Source.FEditBorderStyle;
    FFont = Source.FFont;
    FReverseStyle = Source.FReverseStyle;
    FCursorKind = Source.FCursorKind;
    FBasicColors.Assign(Source.FBasicColors);
    FExtendedColors.Assign(Source.FExtendedColors);
    FFactoryDefault.Clear();
    // The snapshot bytes are copied, so each object keeps its own factory default stream.
    const std::string snapshot = Source.FFactoryDefault.Bytes();
    FFactoryDefault.WriteBuffer(snapshot.data(), static_cast<int64_t>(snapshot.size()));
    FCharSpacing = Source.FCharSpacing;
    FFontAutoSize = Source.FFontAutoSize;
    FMonoSpacedOnly = Source.FMonoSpacedOnly;
    FUseInvalidCharsAsMask = Source.FUseInvalidCharsAsMask;
}

void TScreenProps::SetStyle(TScreenStyle Style)
{
    orvscreen::THostBasicColors& b = FBasicColors;
    auto& fore = FExtendedColors.MapTo;
    // Only the two known styles change anything; any other value returns before MapToBack is
    // touched.
    switch (Style) {
    case spStandard:
        FBackColor = clBlack;
        FEditBackColor = clBlack;
        FEditBorderStyle = ebsNone;
        b.ProtectedNormal = clAqua;
        b.ProtectedHigh = clWhite;
        b.UnprotectedNormal = clLime;
        b.UnprotectedHigh = clRed;
        b.ProtectedNormalStyle = b.ProtectedHighStyle = {};
        b.UnprotectedNormalStyle = b.UnprotectedHighStyle = {};
        fore = { clLime, clBlue, clAqua, clRed, clYellow, clFuchsia, clWhite };
        FExtendedColors.MapToStyle.fill({});
        FCursorKind = 0;
        break;
    case spWindows:
    case spWhite:
        FBackColor = Style == spWindows ? clBtnFace : clWhite;
        FEditBackColor = clWhite;
        FEditBorderStyle = ebs3D;
        b.ProtectedNormal = clNavy;
        b.ProtectedHigh = clBlack;
        b.UnprotectedNormal = clMaroon;
        b.UnprotectedHigh = clNavy;
        // These two styles set bold only on the high-intensity entries; the normal-intensity
        // styles and MapToStyle keep their previous values.
        b.ProtectedHighStyle = b.UnprotectedHighStyle = { fsBold };
        fore = { clGreen, clNavy, clBlue, clRed, clYellow, clPurple, clBlack };
        FCursorKind = 1;
        break;
    default:
        return;
    }
    // clNone backgrounds: extended colours draw over the field's normal background.
    FExtendedColors.MapToBack.fill(clNone);
}

void TScreenProps::WriteToWriter(TWriter& Writer) const
{
    // The field order here must match ReadFromReader, which reads later fields only when the
    // version is high enough.
    Writer.WriteInteger(RecordVersion);
    Writer.WriteInteger(FEditBackColor);
    Writer.WriteInteger(FBackColor);
    Writer.WriteInteger(static_cast<int32_t>(FEditBorderStyle));
    Writer.WriteInteger(static_cast<int32_t>(FFont.Pitch));
    Writer.WriteInteger(static_cast<int32_t>(FReverseStyle));
    Writer.WriteInteger(FCursorKind);
    Writer.WriteString(FFont.Name);
    Writer.WriteInteger(FFont.Size);
    Writer.WriteInteger(FFont.Charset);
    Writer.WriteInteger(FCharSpacing);
    Writer.WriteBoolean(FFontAutoSize);
    Writer.WriteBoolean(FMonoSpacedOnly);
    FBasicColors.WriteToWriter(Writer);
    FExtendedColors.WriteToWriter(Writer);
}

void TScreenProps::ReadFromReader(TReader& Reader)
{
    // Everything is read into copies and applied at the end, so that a bad profile or
    // file never half-applies a look.
    const int32_t version = Reader.ReadInteger();
    const TColor editBack = Reader.ReadInteger();
    const TColor back = Reader.ReadInteger();
    // The reverse style is also stored as a TEBStyle ordinal, so both reads accept 0..2.
    const auto border = ReadOrdinal<TEBStyle>(Reader, 3);
    TScreenFont font = FFont;
    font.Pitch = ReadOrdinal<TFontPitch>(Reader, 3);
    const auto reverse = ReadOrdinal<TEBStyle>(Reader, 3);
    const int32_t cursor = Reader.ReadInteger();
    // Version 1 records carry no font, so the screen face is used when available, else the
    // fallback, at size 10.
    if (version < 2) {
        font.Name = OrvaneFontAvailable() ? ScreenFaceName : FallbackFaceName;
        font.Charset = 0;
        font.Size = 10;
    } else {
        font.Name = Reader.ReadString();
        font.Size = Reader.ReadInteger();
        // Version 2 records have a name and size but no charset, so the current charset is kept.
        if (version >= 3)
            font.Charset = Reader.ReadInteger();
    }
    // Each later field is present from one version on: spacing from 4, auto-size from 5, mono-only
    // from 6; older records keep the current values.
    const int32_t spacing = version > 3 ? Reader.ReadInteger() : FCharSpacing;
    const bool autoSize = version > 4 ? Reader.ReadBoolean() : FFontAutoSize;
    const bool mono = version > 5 ? Reader.ReadBoolean() : FMonoSpacedOnly;
    // Basic colours start from a fresh object, while extended colours start from the current maps
    // so that parts missing from the record survive.
    orvscreen::THostBasicColors basic;
    basic.ReadFromReader(Reader);
    THostExtendedColors extended = FExtendedColors;
    extended.ReadFromReader(Reader);

    // Reached only when every read succeeded.
    FEditBackColor = editBack;
    FBackColor = back;
    FEditBorderStyle = border;
    FReverseStyle = reverse;
    FCursorKind = cursor;
    FFont = font;
    FCharSpacing = spacing;
    FFontAutoSize = autoSize;
    FMonoSpacedOnly = mono;
    FBasicColors = basic;
    FExtendedColors = extended;
}

void TScreenProps::SaveToStream(TStream& Stream) const
{
    TWriter w(Stream, ValueStreamBufSize);
    WriteToWriter(w);
}

void TScreenProps::LoadFromStream(TStream& Stream)
{
    // Rewinds first, so a stream just written, such as FFactoryDefault, can be read back from its
    // start.
    Stream.SetPosition(0);
    TReader r(Stream, ValueStreamBufSize);
    ReadFromReader(r);
}

void TScreenProps::SaveFactoryDefault()
{
    // Cleared first so the snapshot holds exactly one record.
    FFactoryDefault.Clear();
    SaveToStream(FFactoryDefault);
}

void TScreenProps::RevertToFactoryDefault(TScreenStyle Style)
{
    // spWindows is rebuilt from SetStyle instead of a snapshot, leaving the other properties as
    // they are.
    if (Style == spWindows) {
        SetStyle(spWindows);
        return;
    }
    // With no snapshot yet, the current look becomes the factory default, so the first revert
    // reloads what is already shown.
    if (FFactoryDefault.Size() == 0)
        SaveFactoryDefault();
    LoadFromStream(FFactoryDefault);
}
