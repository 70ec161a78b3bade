/*
 * Wraps each package component in a QWidget holder so a Designer form can place it, store its
 * settings as Qt properties and wire it to other components by object name. A holder creates and
 * owns its component in the loading state. The form's setters then write through Get and Set to
 * the component's own properties, or keep a value aside where taking it early would act at once (a
 * store file while designing, a macro name, a keyboard file). OrvFormLoaded runs after setupUi: it
 * first resolves every holder's links by object name, then ends loading for each holder still
 * loading, so kept values are applied with the links in place. Binary records cross the form as
 * base64 text, and connection strings, addresses and proxy lists are read back without their
 * passwords.
 */
#include "uOrvHolder.h"

#include "ByteString.h"
#include "uAdvHttp.h"
#include "uOrv3270e.h"
#include "uOrv3287.h"
#include "uOrv3812.h"
#include "uOrv5250.h"
#include "uOrvAidHook.h"
#include "uOrvEmulator.h"
#include "uOrvFtSettings.h"
#include "uOrvHotSpots.h"
#include "uOrvIndfile.h"
#include "uOrvLog.h"
#include "uOrvMacro.h"
#include "uOrvProfiles.h"
#include "uOrvScreenCells.h"
#include "uOrvScreenProps.h"
#include "uOrvStatusBar.h"
#include "uOrvSync.h"
#include "uOrvTrace.h"

#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

// The holders' enumerations are the components' own, name for name and value for value.
static_assert(int(TOrv3270EHolder::tt3278m2) == tt3278m2 && int(TOrv3270EHolder::tt3278m5E) == tt3278m5E);
static_assert(int(TOrv3287Holder::amDirect) == amDirect && int(TOrv3287Holder::amAssociate) == amAssociate);
static_assert(int(TOrvHotSpotsHolder::hsNone) == hsNone && int(TOrvHotSpotsHolder::hsButton) == hsButton);
static_assert(int(TOrvIndFileHolder::hCics) == hCics && int(TOrvIndFileHolder::rfUndefined) == rfUndefined);
static_assert(int(TOrvEmulatorHolder::spStandard) == spStandard && int(TOrvEmulatorHolder::spWhite) == spWhite);
static_assert(int(TOrvEmulatorHolder::rtNone) == orvscreen::rtNone && int(TOrvEmulatorHolder::rtHorizontal) == orvscreen::rtHorizontal);
static_assert(int(TOrvIndFileHolder::uAvBlock) == uAvBlock && int(TOrvIndFileHolder::ftReceive) == ftReceive);
static_assert(int(TOrvAidHookHolder::kbd5250) == kbd5250 && int(TOrvAidHookHolder::kbd3270) == kbd3270);
// The holder's flag bits must equal the component set's Bits for the same member, because
// InternetFlags and setInternetFlags pass the bit pattern across unchanged.
static_assert(TAdvHttpHolder::ifCacheIfNetFail == TInternetFlags{ifCacheIfNetFail}.Bits()
              && TAdvHttpHolder::ifIgnoreCertDateInvalid == TInternetFlags{ifIgnoreCertDateInvalid}.Bits()
              && TAdvHttpHolder::ifResynchronize == TInternetFlags{ifResynchronize}.Bits());

namespace {

// One buffer size, used both when the hotspot collection is written (Items) and when it is read
// back (setItems).
const int HotSpotItemsBufSize = 4096;

QString Base64Of(const QByteArray& Record)
{
    return QString::fromLatin1(Record.toBase64());
}

// Damaged text gives nothing, which the components take as "no record".
QByteArray RecordOf(const QString& Text)
{
    // Empty text decodes to an empty array. Text with any base64 error also gives an empty array,
    // so callers treat both as "no record".
    auto decoded = QByteArray::fromBase64Encoding(Text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

// The connection string without its password items, nor the password written into the
// address that leads its web form ("http://me:pw@gateway/x?CONNSTRING=host&..."): a form
// file is no place for them. The session keeps them for as long as it lives.
std::string WithoutPasswords(std::string_view Text)
{
    // Splits on ';' and drops each item whose key, trimmed and upper-cased, is PWD or GWPWD and
    // which has an '='. For example, "HOST=a; pwd =x;USR=b" gives "HOST=a;USR=b".
    std::string out;
    size_t start = 0;
    // The loop runs while start equals the size too, so a trailing ';' still yields a last empty
    // item and the separator survives: "A=1;" stays "A=1;".
    while (start <= Text.size()) {
        size_t end = Text.find(';', start);
        if (end == std::string_view::npos)
            end = Text.size();
        const std::string_view part = Text.substr(start, end - start);
        const std::string key = UpperCase(Trim(part.substr(0, part.find('='))));
        const bool secret = part.find('=') != std::string_view::npos && (key == "PWD" || key == "GWPWD");
        if (!secret) {
            // A separator goes before each kept item except the first item of the text, so an
            // empty first item keeps its place: ";A=1" stays ";A=1".
            if (!out.empty() || start > 0)
                out += ';';
            out += part;
        }
        start = end + 1;
    }
    // The address part ends at the first '?' or ';'. With neither present, address is npos, the
    // whole string goes through UrlWithoutPassword and nothing is appended after it.
    const size_t address = std::min(out.find('?'), out.find(';'));
    return UrlWithoutPassword(out.substr(0, address)) + (address == std::string::npos ? "" : out.substr(address));
}

} // namespace

// ---- the base -----------------------------------------------------------------------

TOrvHolder::TOrvHolder(QWidget* Parent) : TQtComponent<QWidget>(nullptr)
{
    // The base is built without a parent, and the parent is set once the holder exists.
    setParent(Parent);
}

TOrvHolder::~TOrvHolder()
{
    Destroying();
}

void TOrvHolder::Hold(TComponent* Component, const char* ComponentName)
{
    // Non-control holders are hidden and shown as a fixed 32-pixel icon. Loading starts here, and
    // OrvFormLoaded or EnterDesignMode ends it.
    FHeld = Component;
    FComponentName = QString::fromLatin1(ComponentName);
    setToolTip(FComponentName);
    setFixedSize(DesignSize, DesignSize);
    setVisible(false);
    BeginLoading();
}

void TOrvHolder::HoldControl(TComponent* Component, QWidget* Control, const char* ComponentName)
{
    FHeld = Component;
    FControl = Control;
    FComponentName = QString::fromLatin1(ComponentName);
    // A zero-margin layout makes the control fill the holder. Unlike Hold, the holder stays
    // visible and keeps a free size.
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Control);
    BeginLoading();
}

void TOrvHolder::Loaded()
{
    // The holder's own loading ends first, then the component's.
    TQtComponent<QWidget>::Loaded();
    if (FHeld)
        FHeld->Loaded();
}

void TOrvHolder::EnterDesignMode()
{
    // Designing is set before Loaded, so the Loaded overrides see it and skip loading a keyboard
    // file or naming a macro.
    SetDesigning(true);
    Loaded();
    setVisible(true);
}

QVariant TOrvHolder::Get(const char* Name) const
{
    // Without a component this gives an invalid QVariant, which the forwarding macros turn into
    // the type's default value.
    return FHeld ? FHeld->AsQObject()->property(Name) : QVariant();
}

void TOrvHolder::Set(const char* Name, const QVariant& Value)
{
    if (!FHeld)
        return;
    // A form may carry a value the component refuses; the component keeps its own then.
    try {
        // The component's property writer may throw. The exception is logged with the component
        // and property name, and the component keeps its previous value.
        FHeld->AsQObject()->setProperty(Name, Value);
    } catch (const std::exception& E) {
        // Log level 1, as every refusal in this file uses.
        MsgLog(1, std::string(FComponentName.toLatin1().constData()) + "." + Name + ": " + E.what());
    }
}

bool TOrvHolder::TakesStoreName(const char* Name, const QString& Value) const
{
    if (FitsByteString(Value))
        return true;
    MsgLog(1, std::string(FComponentName.toLatin1().constData()) + "." + Name + " of the form not taken: \"" +
                  Value.toStdString() + "\" has letters outside Windows-1252, the code page a profile store keeps names in");
    return false;
}

void PaintHolderIcon(QPainter& Painter, const QRectF& Box, const QString& ComponentName)
{
    Painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = Box.adjusted(1, 1, -1, -1);
    Painter.setPen(QPen(QColor(0, 110, 140), 1.5));
    Painter.setBrush(QColor(225, 242, 247));
    Painter.drawRoundedRect(box, 5, 5);
    // The first letter and then a leading "Orv" are cut: "TOrvHotSpots" shows "HotSpots" (8
    // letters, so 7-pixel text) and "TOrvSync" shows "Sync" (9-pixel text).
    QString shortName = ComponentName.mid(1);
    if (shortName.startsWith(QLatin1String("Orv")))
        shortName = shortName.mid(3);
    QFont f = Painter.font();
    f.setPixelSize(shortName.size() > 5 ? 7 : 9);
    f.setBold(true);
    Painter.setFont(f);
    Painter.setPen(QColor(0, 70, 90));
    Painter.drawText(box, Qt::AlignCenter | Qt::TextWrapAnywhere, shortName);
}

void TOrvHolder::paintEvent(QPaintEvent*)
{
    // Only designing holders without a control draw the icon. A control holder shows its control
    // instead.
    if (!IsDesigning() || FControl)
        return;
    QPainter p(this);
    p.setFont(font());
    PaintHolderIcon(p, QRectF(rect()), FComponentName);
}

void OrvFormLoaded(QWidget* Form)
{
    if (!Form)
        return;
    // Searches the whole widget tree below Form. The finder then scans this list and returns the
    // first holder with that object name.
    const QList<TOrvHolder*> holders = Form->findChildren<TOrvHolder*>();
    const TOrvHolderFinder find = [&holders](const QString& Name) -> TOrvHolder* {
        for (TOrvHolder* h : holders)
            if (h->objectName() == Name)
                return h;
        return nullptr;
    };
    // Every link is set before any holder ends loading, so a setting applied in Loaded (Active, a
    // macro name, a keyboard file) finds its partners already linked.
    for (TOrvHolder* h : holders)
        h->ResolveLinks(find);
    // Only holders still loading are ended, which skips any holder whose loading has already
    // ended.
    for (TOrvHolder* h : holders)
        if (h->IsLoading())
            h->Loaded();
}

// ---- profiles -----------------------------------------------------------------------

TOrvProfilesHolder::TOrvProfilesHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvProfiles(this), "TOrvProfiles");
}

TOrvProfiles* TOrvProfilesHolder::Profiles() const
{
    return static_cast<TOrvProfiles*>(Held());
}

QString TOrvProfilesHolder::FileName() const
{
    // The store takes a name for an address by its scheme, and the name's bytes as they are.
    const QString name = IsDesigning() ? FDesignFileName : Get("FileName").toString();
    const std::string bytes = name.toStdString();
    return TOrvProfiles::IsAddress(bytes) ? QString::fromStdString(UrlWithoutPassword(bytes)) : name;
}

void TOrvProfilesHolder::setFileName(const QString& Value)
{
    if (IsDesigning())
        FDesignFileName = Value;
    else
        Set("FileName", Value);
}

// ---- sessions -----------------------------------------------------------------------

TOrvTelnet* TOrvSessionHolder::Session() const
{
    return static_cast<TOrvTelnet*>(Held());
}

QString TOrvSessionHolder::ConnString() const
{
    // Read back through WithoutPasswords, so a form file never stores PWD or GWPWD, while the
    // session keeps the full string.
    return Session() ? BytesToQString(WithoutPasswords(Session()->GetConnString())) : QString();
}

void TOrvSessionHolder::setConnString(const QString& Value)
{
    if (!Session())
        return;
    // A string the session rejects is logged, and the session keeps its previous string.
    try {
        Session()->SetConnString(QStringToBytes(Value));
    } catch (const std::exception& E) {
        MsgLog(1, std::string("ConnString: ") + E.what());
    }
}

QString TOrvSessionHolder::CodePage() const
{
    return Session() ? BytesToQString(Session()->CodePage()) : QString();
}

void TOrvSessionHolder::setCodePage(const QString& Value)
{
    if (Session())
        Session()->SetCodePage(QStringToBytes(Value));
}

QString TOrvSessionHolder::SubKey() const
{
    return Session() ? BytesToQString(Session()->SubKey()) : QString();
}

void TOrvSessionHolder::setSubKey(const QString& Value)
{
    // Names with letters outside Windows-1252 are logged and not taken.
    if (Session() && TakesStoreName("SubKey", Value))
        Session()->SetSubKey(QStringToBytes(Value));
}

void TOrvSessionHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    // Each link is set only when the form names it. A name that matches no holder, or a holder of
    // another kind, sets a null link.
    Link<TOrvProfiles>(Find, FOrvProfiles, Session(), &TOrvTelnet::SetOrvProfiles);
    Link<TOrvTrace>(Find, FOrvTrace, Session(), &TOrvTelnet::SetOrvTrace);
}

TOrv3270EHolder::TOrv3270EHolder(QWidget* Parent) : TOrvSessionHolder(Parent)
{
    Hold(new TOrv3270E(this), "TOrv3270E");
}

TOrv3270E* TOrv3270EHolder::Session3270() const
{
    return static_cast<TOrv3270E*>(Held());
}

TOrv5250Holder::TOrv5250Holder(QWidget* Parent) : TOrvSessionHolder(Parent)
{
    Hold(new TOrv5250(this), "TOrv5250");
}

TOrv5250* TOrv5250Holder::Session5250() const
{
    return static_cast<TOrv5250*>(Held());
}

QString TOrvPrinterSessionHolder::OrvPrinter() const
{
    return Base64Of(Get("OrvPrinter").toByteArray());
}

void TOrvPrinterSessionHolder::setOrvPrinter(const QString& Value)
{
    // Undecodable text reaches the component as an empty record.
    Set("OrvPrinter", RecordOf(Value));
}

TOrv3287Holder::TOrv3287Holder(QWidget* Parent) : TOrvPrinterSessionHolder(Parent)
{
    Hold(new TOrv3287(this), "TOrv3287");
}

TOrv3287* TOrv3287Holder::Printer3287() const
{
    return static_cast<TOrv3287*>(Held());
}

TOrv3812Holder::TOrv3812Holder(QWidget* Parent) : TOrvPrinterSessionHolder(Parent)
{
    Hold(new TOrv3812(this), "TOrv3812");
}

TOrv3812* TOrv3812Holder::Printer3812() const
{
    return static_cast<TOrv3812*>(Held());
}

// ---- screen tools -------------------------------------------------------------------

TOrvHotSpotsHolder::TOrvHotSpotsHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvHotSpots(this), "TOrvHotSpots");
}

TOrvHotSpots* TOrvHotSpotsHolder::HotSpots() const
{
    return static_cast<TOrvHotSpots*>(Held());
}

QString TOrvHotSpotsHolder::Items() const
{
    TMemoryStream stream;
    {
        TWriter w(stream, HotSpotItemsBufSize);
        w.WriteCollection(HotSpots()->Items());
    }
    return Base64Of(QByteArray::fromStdString(stream.Bytes()));
}

void TOrvHotSpotsHolder::setItems(const QString& Value)
{
    const QByteArray record = RecordOf(Value);
    // Empty or damaged text leaves the hotspots as they are.
    if (record.isEmpty())
        return;
    // Read whole into a list of its own first, so that damaged text changes nothing.
    TOrvHotSpotItems read(HotSpots());
    try {
        TMemoryStream stream(std::string_view(record.constData(), static_cast<size_t>(record.size())));
        TReader r(stream, HotSpotItemsBufSize);
        // The record must open with a collection marker before its items are read.
        r.CheckValue(vaCollection);
        r.ReadCollection(read);
    } catch (const std::exception& E) {
        MsgLog(1, std::string("Hotspots of the form not taken: ") + E.what());
        return;
    }
    // Taken only after the whole collection has read without error.
    HotSpots()->SetItems(read);
}

void TOrvHotSpotsHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvProfiles>(Find, FOrvProfiles, HotSpots(), &TOrvHotSpots::SetOrvProfiles);
}

TOrvAidHookHolder::TOrvAidHookHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvAidHook(this), "TOrvAidHook");
}

TOrvAidHook* TOrvAidHookHolder::AidHook() const
{
    return static_cast<TOrvAidHook*>(Held());
}

QString TOrvAidHookHolder::Kbd3270() const
{
    return Base64Of(Get("Kbd3270").toByteArray());
}

void TOrvAidHookHolder::setKbd3270(const QString& Value)
{
    Set("Kbd3270", RecordOf(Value));
}

QString TOrvAidHookHolder::Kbd5250() const
{
    return Base64Of(Get("Kbd5250").toByteArray());
}

void TOrvAidHookHolder::setKbd5250(const QString& Value)
{
    Set("Kbd5250", RecordOf(Value));
}

TOrvAidHookHolder::TKbdKind TOrvAidHookHolder::KbdKind() const
{
    // The component's value is cast straight to the holder's enum. The static_asserts above
    // guarantee that the two enums share their values.
    return static_cast<TKbdKind>(AidHook()->KbdKind());
}

void TOrvAidHookHolder::setKbdKind(TKbdKind Value)
{
    // Maps by name, so any value other than kbd5250 selects the 3270 map.
    AidHook()->SetKbdKind(Value == kbd5250 ? ::kbd5250 : ::kbd3270);
}

QString TOrvAidHookHolder::KeyboardFile() const
{
    // While loading or designing, the kept name is returned. Afterwards the name comes from the
    // file the hook holds.
    return IsLoading() || IsDesigning() ? FKeyboardFile : BytesToFileName(AidHook()->KeyboardFile());
}

void TOrvAidHookHolder::setKeyboardFile(const QString& Value)
{
    if (IsLoading() || IsDesigning())
        FKeyboardFile = Value;
    else
        LoadKeyboardFile(Value);
}

void TOrvAidHookHolder::Loaded()
{
    TOrvHolder::Loaded();
    // Runs after the base Loaded, so the file loads with links in place and over the maps the form
    // set. At design time the name stays only kept.
    if (!IsDesigning() && !FKeyboardFile.isEmpty())
        LoadKeyboardFile(FKeyboardFile);
}

void TOrvAidHookHolder::LoadKeyboardFile(const QString& Name)
{
    try {
        // A file that fails to load is logged and the hook keeps its maps.
        AidHook()->SetKeyboardFile(Name.toStdString());
    } catch (const std::exception& E) {
        MsgLog(1, std::string("KeyboardFile of the form not loaded: ") + E.what());
    }
}

void TOrvAidHookHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvProfiles>(Find, FOrvProfiles, AidHook(), &TOrvAidHook::SetOrvProfiles);
    Link<TOrvComApi>(Find, FOrvCom, AidHook(), &TOrvAidHook::SetOrvCom);
    // An empty Control name leaves the hook's control as it was. A name that finds no holder sets
    // a null control. A found holder gives its control's widget if it has one, otherwise the
    // holder itself.
    if (!FControl.isEmpty()) {
        TOrvHolder* control = Find(FControl);
        AidHook()->SetControl(control ? control->LinkWidget() : nullptr);
    }
}

TOrvEmulatorHolder::TOrvEmulatorHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    auto* emulator = new TOrvEmulator(this, this);
    // The emulator is both the component and the widget that fills the holder.
    HoldControl(emulator, emulator, "TOrvEmulator");
}

TOrvEmulator* TOrvEmulatorHolder::Emulator() const
{
    return static_cast<TOrvEmulator*>(Held());
}

QString TOrvEmulatorHolder::ScreenProps() const
{
    TMemoryStream stream;
    Emulator()->ScreenProps().SaveToStream(stream);
    return Base64Of(QByteArray::fromStdString(stream.Bytes()));
}

void TOrvEmulatorHolder::setScreenProps(const QString& Value)
{
    const QByteArray record = RecordOf(Value);
    // The record is taken at once. While loading, it is also kept, and only if taking it
    // succeeded, so Loaded can take it again after a ScreenStyle set later in the form.
    if (record.isEmpty() || !TakeLook(record))
        return;
    if (IsLoading())
        FLoadedLook = record;
}

bool TOrvEmulatorHolder::TakeLook(const QByteArray& Record)
{
    TOrvEmulator& emulator = *Emulator();
    try {
        TMemoryStream stream(std::string_view(Record.constData(), static_cast<size_t>(Record.size())));
        emulator.ScreenProps().LoadFromStream(stream);
    } catch (const std::exception& E) {
        MsgLog(1, std::string("Screen look of the form not taken: ") + E.what());
        return false;
    }
    // After a successful read the widget takes the look's font and repaints.
    emulator.setFont(ScreenFontToQFont(emulator.ScreenProps().Font()));
    emulator.update();
    return true;
}

QString TOrvEmulatorHolder::Viewport() const
{
    const TScreenViewport& v = Emulator()->Viewport();
    // For example, the first viewport reads "1-24/1-80".
    return QStringLiteral("%1-%2/%3-%4").arg(v.TopRow()).arg(v.BottomRow()).arg(v.LeftCol()).arg(v.RightCol());
}

void TOrvEmulatorHolder::setViewport(const QString& Value)
{
    // Accepts four numbers of one to four digits each, with spaces around the separators, as in "
    // 2 - 23 / 1-80 ".
    static const QRegularExpression form(QStringLiteral(R"(^\s*(\d{1,4})\s*-\s*(\d{1,4})\s*/\s*(\d{1,4})\s*-\s*(\d{1,4})\s*$)"));
    const QRegularExpressionMatch m = form.match(Value);
    const int top = m.captured(1).toInt(), bottom = m.captured(2).toInt();
    const int left = m.captured(3).toInt(), right = m.captured(4).toInt();
    // Rejected when there is no match, when a bound is below 1, when the bounds cross
    // ("5-3/1-80"), or when a bound goes past the grid limits. The viewport is then left
    // unchanged.
    if (!m.hasMatch() || top < 1 || bottom < top || bottom > TScreenCells::MaxRows || left < 1 || right < left
        || right > TScreenCells::MaxCols) {
        MsgLog(1, "Viewport of the form not taken: " + QStringToBytes(Value));
        return;
    }
    TScreenViewport& v = Emulator()->Viewport();
    v.SetTopRow(top);
    v.SetBottomRow(bottom);
    v.SetLeftCol(left);
    v.SetRightCol(right);
}

bool TOrvEmulatorHolder::UseInvalidCharsAsMask() const
{
    return Emulator()->ScreenProps().UseInvalidCharsAsMask();
}

void TOrvEmulatorHolder::setUseInvalidCharsAsMask(bool Value)
{
    Emulator()->ScreenProps().SetUseInvalidCharsAsMask(Value);
}

void TOrvEmulatorHolder::Loaded()
{
    // The kept look is taken again before loading ends, so it wins over any style set after it in
    // the form. It is then dropped.
    if (!FLoadedLook.isEmpty())
        TakeLook(FLoadedLook);
    FLoadedLook.clear();
    TOrvHolder::Loaded();
}

void TOrvEmulatorHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    // The emulator's links are set only where the form names them, leaving any a partner component
    // already set.
    Link<TOrvProfiles>(Find, FOrvProfiles, Emulator(), &TOrvEmulator::SetOrvProfiles);
    Link<TOrvHotSpots>(Find, FOrvHotSpots, Emulator(), &TOrvEmulator::SetOrvHotSpots);
    Link<TOrvComApi>(Find, FOrvCom, Emulator(), &TOrvEmulator::SetOrvCom);
    Link<TOrvAidHook>(Find, FOrvAidHook, Emulator(), &TOrvEmulator::SetOrvAidHook);
}

TOrvStatusBarHolder::TOrvStatusBarHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    auto* bar = new TOrvStatusBar(this, this);
    HoldControl(bar, bar, "TOrvStatusBar");
}

TOrvStatusBar* TOrvStatusBarHolder::StatusBar() const
{
    return static_cast<TOrvStatusBar*>(Held());
}

void TOrvStatusBarHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvComApi>(Find, FOrvCom, StatusBar(), &TOrvStatusBar::SetOrvCom);
    Link<TOrvEmulator>(Find, FOrvEmulator, StatusBar(), &TOrvStatusBar::SetOrvEmulator);
}

// ---- tools --------------------------------------------------------------------------

TOrvTraceHolder::TOrvTraceHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvTrace(this), "TOrvTrace");
}

TOrvTrace* TOrvTraceHolder::Trace() const
{
    return static_cast<TOrvTrace*>(Held());
}

void TOrvTraceHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvComApi>(Find, FOrvCom, Trace(), &TOrvTrace::SetOrvCom);
}

TOrvSyncHolder::TOrvSyncHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvSync(this), "TOrvSync");
}

TOrvSync* TOrvSyncHolder::Sync() const
{
    return static_cast<TOrvSync*>(Held());
}

void TOrvSyncHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvComApi>(Find, FOrvCom, Sync(), &TOrvSync::SetOrvCom);
    Link<TOrvTrace>(Find, FOrvTrace, Sync(), &TOrvSync::SetOrvTrace);
}

TOrvMacroHolder::TOrvMacroHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvMacro(this), "TOrvMacro");
}

TOrvMacro* TOrvMacroHolder::Macro() const
{
    return static_cast<TOrvMacro*>(Held());
}

QString TOrvMacroHolder::MacroName() const
{
    // While loading or designing, the kept name is returned. Afterwards the macro's own name is
    // returned.
    return IsLoading() || IsDesigning() ? FMacroName : Get("MacroName").toString();
}

void TOrvMacroHolder::setMacroName(const QString& Value)
{
    if (IsLoading() || IsDesigning())
        FMacroName = Value;
    else
        Set("MacroName", Value);
}

void TOrvMacroHolder::Loaded()
{
    TOrvHolder::Loaded();
    // The name is set only after loading ends, with the profiles link already resolved by
    // OrvFormLoaded, because naming a macro loads it from the store.
    if (!IsDesigning() && !FMacroName.isEmpty())
        Set("MacroName", FMacroName);
}

void TOrvMacroHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvProfiles>(Find, FOrvProfiles, Macro(), &TOrvMacro::SetOrvProfiles);
    Link<TOrvComApi>(Find, FOrvCom, Macro(), &TOrvMacro::SetOrvCom);
}

TOrvIndFileHolder::TOrvIndFileHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TOrvIndFile(this, this), "TOrvIndFile");
}

TOrvIndFile* TOrvIndFileHolder::IndFile() const
{
    return static_cast<TOrvIndFile*>(Held());
}

void TOrvIndFileHolder::ResolveLinks(const TOrvHolderFinder& Find)
{
    Link<TOrvProfiles>(Find, FOrvProfiles, IndFile(), &TOrvIndFile::SetOrvProfiles);
    Link<TOrvComApi>(Find, FOrvCom, IndFile(), &TOrvIndFile::SetOrvCom);
}

TAdvHttpHolder::TAdvHttpHolder(QWidget* Parent) : TOrvHolder(Parent)
{
    Hold(new TAdvHttp(this), "TAdvHttp");
}

TAdvHttp* TAdvHttpHolder::Http() const
{
    return static_cast<TAdvHttp*>(Held());
}

QString TAdvHttpHolder::URL() const
{
    // Read back without the password written in the address. The setter forwards the full value.
    return BytesToQString(UrlWithoutPassword(Http()->GetURL()));
}

void TAdvHttpHolder::setURL(const QString& Value)
{
    Set("URL", Value);
}

QString TAdvHttpHolder::Proxy() const
{
    // Each proxy in the list is read back without its password.
    return BytesToQString(ProxyListWithoutPasswords(Http()->GetProxy()));
}

void TAdvHttpHolder::setProxy(const QString& Value)
{
    Set("Proxy", Value);
}

TAdvHttpHolder::TInternetFlags TAdvHttpHolder::InternetFlags() const
{
    return TInternetFlags::fromInt(static_cast<int>(Http()->GetInternetFlags().Bits()));
}

void TAdvHttpHolder::setInternetFlags(TInternetFlags Value)
{
    // The flags cross as a raw bit pattern, with bit i standing for the component's value i.
    Http()->SetInternetFlags(::TInternetFlags::FromBits(static_cast<unsigned>(Value.toInt())));
}
