/*
 * Implements the workbench's model nodes: the host application, screens, screen fields, rules and
 * dictionary data, with their record reading and writing and their inspector alias lists. Records
 * are read with references left pending; when the application's updating ends, ResolvePending
 * settles them by GUID, and for older records by Id, through the application's index. A screen
 * keeps four data streams, and which of them are read depends on the mode: in mode 2 the full
 * field list is loaded from storage only when GetFields first needs it. Rules decide whether
 * screen text matches by running a regular expression over a clipped area, for the rule and for
 * every rule above it. RegisterModelNodes declares each node class together with the classes
 * listed beside it.
 */
#include "uTwNodes.h"

#include "uTWConst.h"

#include "emulator/uOrvScreenControl.h"
#include "platform/ByteString.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

// The inspector's forms of the enumerations and sets must keep the model's values.
static_assert(int(TwTypes::attKataShift) == 1 << attKataShift && int(TwTypes::attNonModified) == 1 << attNonModified);
static_assert(int(TwTypes::tfType) == 1 << tfType && int(TwTypes::tfNotRequired) == tfNotRequired);

namespace {

// Returns a reference, so callers can both read and assign the thread's current application. A
// QPointer reads as null once the object it tracks is destroyed.
QPointer<THostApp>& Current()
{
    // Editing happens on one thread; shared managers on other threads must not see its application.
    thread_local QPointer<THostApp> app;
    return app;
}

} // namespace

ORV_NODE_CLASS_IMPL(THostApp, THostNode)
ORV_NODE_CLASS_IMPL(THostGroup, THostNode)
ORV_NODE_CLASS_IMPL(THostScreenBase, THostNode)
ORV_NODE_CLASS_IMPL(THostScreen, THostScreenBase)
ORV_NODE_CLASS_IMPL(THostScreenField, THostNode)
ORV_NODE_CLASS_IMPL(THostRule, THostScreenBase)
ORV_NODE_CLASS_IMPL(THostDictData, THostNode)
ORV_NODE_CLASS_IMPL(THostScreenId, THostDictData)

const char* const THostApp::DefaultStartupScript =
    "//Application Generated Code\r\n"
    "Begin\r\n"
    "  OrvCom:=CreateOleObject('Vazari.Orv3270X');\r\n"
    "  OrvCom.Handle:=Benchmate_Orv3270;\r\n"
    "  OrvSync:=CreateOleObject('Vazari.OrvXSync');\r\n"
    "  OrvSync.Handle:=Benchmate_OrvSync;\r\n"
    "End;";

// An application given a form as owner belongs to the first node on that form.
TComponent* THostApp::NodeOwner(TComponent* Owner)
{
    // A null owner, or an owner that is already a node, is kept. Otherwise the first node among
    // the owner's components is used, and if there is none the owner itself.
    if (!Owner || dynamic_cast<THostNode*>(Owner))
        return Owner;
    for (int i = 0; i < Owner->ComponentCount(); ++i)
        if (dynamic_cast<THostNode*>(Owner->Components(i)))
            return Owner->Components(i);
    return Owner;
}

// NodeOwner runs before the base constructor, so the base receives the chosen owner.
THostApp::THostApp(TComponent* Owner) : THostNode(NodeOwner(Owner))
{
    OpenCount = 1;
    // Only in mode 0 does a new application become the thread's current one. THostScreen's
    // constructor falls back on it when a screen has no application yet.
    if (Mode() == 0)
        Current() = this;
    FUpdating = false;
    FDefaultAsp = "Default.asp";
    FDefaultHTML = "Emulator.htm";
    FStartupScript = DefaultStartupScript;
    SetDesigning(false, false);
}

THostApp::~THostApp()
{
    Destroying();
    // The current application is cleared only if it is this one, so an application that became
    // current later keeps that role.
    if (Mode() == 0 && Current() == this)
        Current() = nullptr;
    SetInitialScreen(nullptr);
    // The tree goes while the application's indexes still stand: every node leaving
    // takes itself out of them.
    DestroyChildren();
    // Deletes owned components from the last one back. The loop can end only because each deletion
    // removes that component from the owner's list.
    while (ComponentCount() > 0)
        delete Components(ComponentCount() - 1);
    // The index is reset only after every node has left it.
    FIndex = TNodeIndex();
}

THostApp* THostApp::CurrentApp()
{
    return Current().data();
}

THostScreenBase* THostApp::InitialScreen() const
{
    // Yields null when nothing is referenced or the referenced node is not a screen base.
    return dynamic_cast<THostScreenBase*>(FInitialScreen);
}

void THostApp::SetInitialScreen(THostScreenBase* Value)
{
    SetReference(FInitialScreen, Value);
}

void THostApp::SetUpdating(bool Value)
{
    // Pending references are resolved only on the change from updating to not updating. Calling
    // this with true, or with false a second time, only stores the flag.
    if (!Value && FUpdating)
        ResolvePending();
    FUpdating = Value;
}

void THostApp::ResolvePending()
{
    // Both kinds are settled, whatever the application's own format: a paste of old
    // records into a new application leaves nodes to match by Id as well.
    std::vector<TNodeFixup> fixups;
    // Swapping empties the index's list before the loop. Any fixup added while resolving goes into
    // a fresh list rather than the one being iterated.
    fixups.swap(FIndex.Fixups);
    for (const TNodeFixup& f : fixups) {
        const std::string key = GuidToString(*f.Guid);
        THostNode* target = nullptr;
        // A GUID that clashed on reading maps to the node now holding a different GUID. The
        // referrer's stored GUID is rewritten to that node's, so it is saved with the new value.
        if (auto clash = FIndex.ClashedGuids.find(key); clash != FIndex.ClashedGuids.end()) {
            target = clash->second;
            *f.Guid = target->Guid();
        } else if (auto found = FIndex.GuidIndex.find(key); found != FIndex.GuidIndex.end()) {
            target = found->second;
        }
        // The reference is set only when a target was found and is of the required class, or no
        // class is required. Otherwise the field keeps whatever it held.
        if (target && (!f.RequiredClass || target->NodeClass().InheritsFrom(f.RequiredClass)))
            f.Referrer->SetReference(*f.Field, target);
    }
    std::vector<THostNode*> nodes;
    nodes.swap(FIndex.FixupNodes);
    std::vector<THostNode*> old;
    old.swap(FIndex.OldNodes);
    // The membership flags are cleared before resolving, so nodes can be queued again for a later
    // pass.
    for (THostNode* n : nodes)
        n->FInFixupNodes = false;
    for (THostNode* o : old)
        o->FInOldNodes = false;
    // Resolving can free nothing, so both lists hold live nodes throughout.
    for (THostNode* n : nodes)
        for (THostNode* o : old)
            n->ResolveReference(o);
    // Clashes are forgotten only after the whole pass, so each fixup in it sees every clash.
    FIndex.ClashedGuids.clear();
}

void THostApp::DropReference(THostNode* Node)
{
    THostNode::DropReference(Node);
    if (FInitialScreen == Node)
        SetInitialScreen(nullptr);
}

void THostApp::ResolveReference(THostNode* Node)
{
    THostNode::ResolveReference(Node);
    // Adopts Node as the initial screen when IsStoredTarget accepts it against the stored Id and
    // GUID for the THostScreenBase class.
    if (IsStoredTarget(Node, THostScreenBase::StaticClass(), FInitialScreenId, FInitialScreenGuid))
        SetInitialScreen(static_cast<THostScreenBase*>(Node));
}

void THostApp::WriteData(TWriter& Writer)
{
    // Version 8 layout: HTML directory, default ASP, default HTML, initial screen reference,
    // startup script. ReadData must read the same order for this version.
    SetClassVersion(8);
    THostNode::WriteData(Writer);
    Writer.WriteString(FHTMLDirectory);
    Writer.WriteString(FDefaultAsp);
    Writer.WriteString(FDefaultHTML);
    WriteRef(Writer, FInitialScreen);
    Writer.WriteString(FStartupScript);
}

void THostApp::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    // hi selects the layout. Below 7, two extra strings follow the directory and are discarded.
    // Below 2 there is no default HTML, so the constructor's value stays. The reference exists
    // from 4 on. So a version 3 record holds directory, two discarded strings, ASP and HTML, then
    // perhaps a script.
    const int hi = BaseVersion();
    FHTMLDirectory = Reader.ReadString();
    if (hi < 7) {
        Reader.ReadString();
        Reader.ReadString();
    }
    FDefaultAsp = Reader.ReadString();
    if (hi > 1)
        FDefaultHTML = Reader.ReadString();
    if (hi > 3) {
        ReadRef(Reader, FInitialScreenId, FInitialScreenGuid, FInitialScreen, "THostScreenBase");
        // Records without GUIDs find their first screen by Id among the nodes read.
        if (hi < 5 && FInitialScreenId > 0)
            AddToFixupNodes();
    }
    // The startup script is optional at the end. It is read only when the next value is a string;
    // otherwise DefaultStartupScript from the constructor remains.
    const TValueType next = Reader.NextValue();
    if (next == vaString || next == vaLString)
        FStartupScript = Reader.ReadString();
}

void THostApp::GetAliases(std::string& Text)
{
    std::string base;
    THostNode::GetAliases(base);
    // Own entries come first, one per CRLF-separated line, followed by the base class's list;
    // entries marked NeverShow stand beside the named aliases.
    Text = TwConst::SAliasHTMLDir + "\r\n" + TwConst::SAliasDefaultASP + "\r\n" + TwConst::SAliasDefaultHTML + "\r\n"
         + TwConst::SHTMLModelsDirectory + "\r\nInitialScreen,NeverShow\r\nHTMLTag,NeverShow\r\nHTMLVarAttr,NeverShow\r\n" + base;
}

THostNode* THostApp::FindNode(const std::string& Name, const TNodeClass* Class) const
{
    return FindIn(this, Name, Class);
}

// --- THostScreen ------------------------------------------------------------------------

THostScreen::THostScreen(TComponent* Owner) : THostScreenBase(Owner)
{
    // A screen has four data streams, matching DataIndex 0 to 3 in WriteData and ReadData.
    FDataCount = 4;
    // The first screen made for an application becomes its initial screen. In mode 0, a screen not
    // yet attached to an application uses the thread's current one.
    THostApp* app = GetApp();
    if (!app && Mode() == 0)
        app = THostApp::CurrentApp();
    if (app && !app->InitialScreen())
        app->SetInitialScreen(this);
}

void THostScreen::SetCursorPos(int32_t Value)
{
    // 1920 is 24 rows of 80 columns, so positions of larger screens are refused here.
    if (Value < 1 || Value > 1920)
        throw Exception(TwConst::SValueOutOfRange);
    FCursorPos = Value;
}

void THostScreen::WriteFieldList(TWriter& Writer, const std::function<bool(const THostScreenField&)>& Take)
{
    Writer.WriteListBegin();
    // Children that are not fields are skipped; fields rejected by Take are left out of the list.
    for (THostNode* child : Children())
        if (auto* field = dynamic_cast<THostScreenField*>(child); field && Take(*field))
            field->WriteData(Writer);
    Writer.WriteListEnd();
}

void THostScreen::WriteData(TWriter& Writer)
{
    // Stream 0 holds the screen's own properties, stream 1 all its fields, and streams 2 and 3 the
    // subsets used in mode 1.
    switch (DataIndex()) {
    case 0:
        SetClassVersion(4);
        THostNode::WriteData(Writer);
        Writer.WriteInteger(FCursorPos);
        // Five bytes written as chars in this order; ReadData reads them back in the same order.
        for (uint8_t b : {FirstRow, FirstCol, Rows, Cols, Spare})
            Writer.WriteChar(static_cast<char>(b));
        break;
    case 1:
        WriteFieldList(Writer, [](const THostScreenField&) { return true; });
        break;
    case 2:
        // The lists kept for the shared run-time mode exist in template files only.
        if (!Writing())
            WriteFieldList(Writer, [](const THostScreenField& f) { return f.TestFieldType() != tfNone && f.TestFlags() != THostTestFlags(); });
        break;
    case 3:
        if (!Writing())
            WriteFieldList(Writer, [](const THostScreenField& f) {
                // A field at row 5, column 12 named "r5c12" without a style is left out, since
                // SameText ignores case. A field with a different name, or with a style, is kept.
                char name[32];
                std::snprintf(name, sizeof name, "R%dC%d", f.Row(), f.Col());
                return !SameText(f.Desc(), name) || f.Style();
            });
        break;
    default:
        break;
    }
}

void THostScreen::ReadFieldList(TReader& Reader, std::vector<QPointer<THostNode>>* Keep, bool Owned)
{
    // A failing entry ends the list; the fields read before it stay.
    try {
        // Each field gets its application, manager and parent before ReadData, and enters Keep
        // before reading, so a field whose read throws is still in Keep. After a throw,
        // ReadListEnd is not reached.
        Reader.ReadListBegin();
        while (!Reader.EndOfList()) {
            // With Owned false the field has no owner component, and Keep holds it only through
            // QPointer.
            auto* field = new THostScreenField(Owned ? this : nullptr);
            field->SetApp(App());
            field->SetManager(Manager());
            field->SetParentComponent(this);
            if (Keep)
                Keep->push_back(field);
            field->ReadData(Reader);
        }
        Reader.ReadListEnd();
    } catch (const std::exception&) {
    }
}

void THostScreen::ReadData(TReader& Reader)
{
    switch (DataIndex()) {
    case 0: {
        THostNode::ReadData(Reader);
        // The low byte of the version sets the layout. Version 1 stores no cursor, version 2 adds
        // the cursor position, and versions 3 and up add the five bytes. WriteData stores version
        // 4.
        const int lo = Version() & 0xFF;
        if (lo > 1)
            FCursorPos = Reader.ReadInteger();
        if (lo > 2)
            for (uint8_t* b : {&FirstRow, &FirstCol, &Rows, &Cols, &Spare})
                *b = static_cast<uint8_t>(Reader.ReadChar());
        break;
    }
    case 1:
        // Outside Reading, mode 1 and mode 2 do not read the full list here. In mode 2 it is read
        // only inside LoadFieldsOnDemand; until then FFieldsLoaded stays false, so GetFields will
        // load it.
        if (Reading() || Mode() == 0 || (Mode() == 2 && FLoadingOnDemand)) {
            ReadFieldList(Reader, nullptr, true);
            FFieldsLoaded = true;
        }
        break;
    case 2:
        // Mode 1 keeps only the identifying fields, owned by this screen, and the named fields,
        // which have no owner.
        if (Mode() == 1)
            ReadFieldList(Reader, &FIdFields, true);
        break;
    case 3:
        if (Mode() == 1)
            ReadFieldList(Reader, &FNamedFields, false);
        break;
    default:
        break;
    }
}

void THostScreen::LoadFieldsOnDemand()
{
    THostNode* manager = Manager();
    // Without a manager nothing is loaded and FFieldsLoaded stays false, so the next GetFields
    // tries again.
    if (!manager)
        return;
    std::vector<THostNode*> chain;
    // The chain runs from the node just below the manager down to this screen. For manager, group,
    // screen, the group's storage is opened inside the root and the screen's inside the group's.
    for (THostNode* n = this; n && n != manager; n = n->ParentNode())
        chain.insert(chain.begin(), n);
    TRootStorage root(manager->StorageName(), amRead, smDenyWrite, tmDirect, false);
    std::vector<std::unique_ptr<TStorage>> storages;
    TStorage* parent = &root;
    for (THostNode* n : chain) {
        storages.push_back(std::make_unique<TStorage>(n->StorageName(), parent, amRead, tmDirect, false));
        parent = storages.back().get();
    }
    // Index 1 picks the full field list; FLoadingOnDemand lets ReadData accept it in mode 2.
    SetDataIndex(1);
    FLoadingOnDemand = true;
    ReadDataStream(*parent);
    FLoadingOnDemand = false;
    FFieldsLoaded = true;
    // Popped from the back, so each inner storage closes before the one containing it. The root
    // closes last, when it leaves scope.
    while (!storages.empty())
        storages.pop_back();
}

TORVFields* THostScreen::GetFields()
{
    // Mode 0 rebuilds the list on every call, so edits to fields show at once. Other modes reuse
    // the cached list and only refresh its cursor position.
    if (!FFieldsLoaded && Mode() == 2)
        LoadFieldsOnDemand();
    if (Mode() == 0)
        FFields.reset();
    if (FFields) {
        FFields->CursorPos = static_cast<int16_t>(FCursorPos);
        return FFields.get();
    }
    auto list = std::make_unique<TORVFields>();
    list->FirstRow = FirstRow;
    list->FirstCol = FirstCol;
    list->Rows = Rows;
    list->Cols = Cols;
    list->Spare = Spare;
    list->CursorPos = static_cast<int16_t>(FCursorPos);
    // A screen captured from a larger host screen names its size; its positions count its
    // own columns, or a field beyond column 80 would wrap onto the next row.
    const int cols = Rows && Cols ? Cols : 80;
    const int rows = Rows && Cols ? Rows : 24;
    for (THostNode* child : Children()) {
        auto* f = dynamic_cast<THostScreenField*>(child);
        if (!f)
            continue;
        auto* field = new THostBasicField(cols, rows);
        field->SetRow(f->Row());
        field->SetCol(f->Col());
        field->SetLen(f->Len());
        field->SetAttr(f->Attr());
        field->SetEab(static_cast<uint8_t>(f->Eab));
        field->SetPos((f->Row() - 1) * cols + f->Col());
        // In mode 1, fields whose data is tested present MatchValue in place of Data.
        const bool match = Mode() == 1 && f->TestFieldType() != tfNone && f->TestFlags().Contains(tfData);
        field->SetData(match ? f->MatchValue : f->Data);
        field->SetTestFlags(f->TestFlags());
        field->SetTestFieldType(f->TestFieldType());
        // Variable fields map to 16, output fields to 32, and all others to 0.
        field->SetTemplate(f->HTMLType == htVariable ? 16 : f->HTMLType == htOutput ? 32 : 0);
        field->SetName(f->Desc());
        list->Add(field);
    }
    FFields = std::move(list);
    return FFields.get();
}

void THostScreen::GetAliases(std::string& Text)
{
    Text = TwConst::SAliasCursorPos + "\r\n" + TwConst::SAliasStyle + "\r\n" + TwConst::SAliasDesc
         + "\r\nName,NeverShow\r\nWinMark,NeverShow\r\nWinTop,NeverShow\r\nWinLeft,NeverShow\r\nWinRight,NeverShow"
           "\r\nWinBottom,NeverShow\r\ntag,NeverShow";
}

// --- THostScreenField -------------------------------------------------------------------

THostScreenField::THostScreenField(TComponent* Owner) : THostNode(Owner)
{
    // New fields start protected, alphanumeric, normal intensity, displayed and not modified.
    FAttr = TORVFieldAttribute{attProtected, attAlphanumeric, attNormal, attDisplay, attNonModified};
}

// The range is inclusive. The callers' upper bounds are at most 80, so the cast to a byte keeps
// the value.
uint8_t ValueInRange(int Value, int Low, int High)
{
    if (Value < Low || Value > High)
        throw Exception(TwConst::SValueOutOfRange);
    return static_cast<uint8_t>(Value);
}

void THostScreenField::SetRow(int Value)
{
    // Rows 1 to 24, columns and lengths 1 to 80; ReadData bypasses these checks.
    FRow = ValueInRange(Value, 1, 24);
}

void THostScreenField::SetCol(int Value)
{
    FCol = ValueInRange(Value, 1, 80);
}

void THostScreenField::SetLen(int Value)
{
    FLen = ValueInRange(Value, 1, 80);
}

void THostScreenField::SetAttr(TORVFieldAttribute Value)
{
    FAttr = Value;
    // An unprotected attribute sets Variable; attributes without it leave Variable as it was.
    if (Value.Contains(attUnProtected))
        Variable = true;
}

void THostScreenField::SetTestFlags(THostTestFlags Value)
{
    // Keeps the type consistent with the flags. Flags on an untyped field make it required. No
    // flags make the type none. Flags on a typed field leave its type as it is.
    FTestFlags = Value;
    if (Value != THostTestFlags() && FTestFieldType == tfNone)
        FTestFieldType = tfRequired;
    else if (Value == THostTestFlags())
        FTestFieldType = tfNone;
}

void THostScreenField::SetTestFieldType(THostTestFieldType Value)
{
    // A field with neither a type nor flags is given the row, column and data flags. Setting none
    // on a field that has flags clears them.
    if (FTestFieldType == tfNone && FTestFlags == THostTestFlags())
        FTestFlags = THostTestFlags{tfRow, tfCol, tfData};
    else if (Value == tfNone && FTestFlags != THostTestFlags())
        FTestFlags = THostTestFlags();
    FTestFieldType = Value;
}

void THostScreenField::WriteData(TWriter& Writer)
{
    // Version 6 layout. The fields follow ReadData's order for a low version byte above 5.
    SetClassVersion(6);
    THostNode::WriteData(Writer);
    Writer.WriteInteger(int32_t(FRow));
    Writer.WriteInteger(int32_t(FCol));
    Writer.WriteInteger(int32_t(FLen));
    Writer.WriteInteger(Attr2Int(FAttr));
    Writer.WriteChar(Eab);
    Writer.WriteInteger(int32_t(HTMLType));
    Writer.WriteString(Data);
    Writer.WriteInteger(int32_t(FTestFieldType));
    Writer.WriteInteger(TestFlags2Int(FTestFlags));
    Writer.WriteString(MatchValue);
}

void THostScreenField::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    // lo selects the layout. Below 5, a Variable boolean stands where the HTML type is. Below 3,
    // old reference data follows and is skipped. At 4, a ReadOnly boolean is stored. Above 5,
    // MatchValue is stored; older records copy Data into it.
    const int lo = Version() & 0xFF;
    const int hi = BaseVersion();
    // Positions from a file are kept as stored; only the setters check them.
    FRow = static_cast<uint8_t>(Reader.ReadInteger());
    FCol = static_cast<uint8_t>(Reader.ReadInteger());
    FLen = static_cast<uint8_t>(Reader.ReadInteger());
    SetAttr(Int2Attr(Reader.ReadInteger()));
    Eab = Reader.ReadChar();
    if (lo > 4) {
        const int32_t type = Reader.ReadInteger();
        // Unknown HTML type values become the default type; test types are treated the same way.
        HTMLType = type == htVariable || type == htOutput ? THTMLType(type) : htDefault;
    } else {
        Variable = Reader.ReadBoolean();
        // In older records, a protected field marked variable becomes an HTML variable.
        if (Variable && FAttr.Contains(attProtected))
            HTMLType = htVariable;
    }
    Data = Reader.ReadString();
    if (lo < 3) {
        // References of the oldest records, no longer used.
        TGuid skipped{};
        // Sixteen GUID bytes follow only when the stored count is positive and the base version is
        // above 4. They are read into a local and dropped.
        if (Reader.ReadInteger() > 0 && hi > 4)
            Reader.Read(skipped.data(), 16);
        Reader.ReadInteger();
        if (lo == 2 && Reader.ReadInteger() > 0 && hi > 4)
            Reader.Read(skipped.data(), 16);
    }
    const int32_t type = Reader.ReadInteger();
    FTestFieldType = type == tfRequired || type == tfNotRequired ? THostTestFieldType(type) : tfNone;
    FTestFlags = Int2TestFlags(Reader.ReadInteger());
    if (lo == 4) {
        ReadOnly = Reader.ReadBoolean();
        if (ReadOnly)
            HTMLType = htOutput;
    }
    if (lo > 5)
        MatchValue = Reader.ReadString();
    else
        MatchValue = Data;
}

void THostScreenField::GetAliases(std::string& Text)
{
    Text = TwConst::SAliasCol + "\r\n" + TwConst::SAliasRow + "\r\n" + TwConst::SAliasLen + "\r\n" + TwConst::SAliasAttr + "\r\n"
         + TwConst::SAliasStyle + "\r\n" + TwConst::SAliasValue + "\r\n" + TwConst::SAliasTestFieldType + "\r\n"
         + TwConst::SAliasTestFlags + "\r\n" + TwConst::SAliasHTMLType + "\r\n";
    // MatchValue is listed only when the field tests data. An empty MatchValue is first filled
    // from Data, so the inspector opens with the field's current text.
    if (FTestFieldType != tfNone && FTestFlags.Contains(tfData)) {
        if (MatchValue.empty())
            MatchValue = Data;
        Text += TwConst::SAliasMatchValue + "\r\n";
    } else {
        Text += "MatchValue,NeverShow\r\n";
    }
    Text += "ReadOnly,NeverShow\r\nVariable,NeverShow\r\nEab,NeverShow\r\n" + TwConst::SAliasDesc + "\r\nname,Nevershow\r\ntag,NeverShow";
}

// --- THostRule --------------------------------------------------------------------------

THostArea::TBounds THostArea::Clip(int RowCount) const
{
    TBounds b;
    // Zero starts mean 1, and the first row is capped at 43. A zero end, or an end before its
    // start, means the limit. With 24 rows and StartRow 0, EndRow 0, StartCol 10, EndCol 5, this
    // gives rows 1–24 and columns 10–132. A first row past RowCount gives an empty row range.
    b.FirstRow = StartRow == 0 ? 1 : std::min<int>(StartRow, 43);
    b.LastRow = EndRow != 0 && EndRow >= StartRow ? std::min<int>(EndRow, RowCount) : RowCount;
    b.FirstCol = StartCol == 0 ? 1 : StartCol;
    b.LastCol = EndCol != 0 && EndCol >= StartCol ? std::min<int>(EndCol, 132) : 132;
    return b;
}

void THostArea::WriteTo(TWriter& Writer) const
{
    // Four values in the order start row, end row, start column, end column; ReadFrom reads the
    // same order.
    for (uint8_t v : {StartRow, EndRow, StartCol, EndCol})
        Writer.WriteInteger(int32_t(v));
}

void THostArea::ReadFrom(TReader& Reader)
{
    for (uint8_t* v : {&StartRow, &EndRow, &StartCol, &EndCol})
        *v = static_cast<uint8_t>(Reader.ReadInteger());
}

THostRule::THostRule(TComponent* Owner) : THostScreenBase(Owner)
{
    FArea.Reserved = 1;
}

bool THostRule::Match(const std::vector<std::string>& Rows) const
{
    // Checked from the outermost ancestor rule down to this one, and every rule must pass: an
    // include rule needs a match, any other rule needs none. Parent include "MENU" matching plus
    // child exclude "ERROR" matching gives false.
    bool result = true;
    // Nested rules are bounded by the readers' depth limit; walk the chain without recursion.
    std::vector<const THostRule*> chain;
    for (const THostRule* r = this; r; r = dynamic_cast<const THostRule*>(r->ParentNode()))
        chain.push_back(r);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const THostRule& rule = **it;
        const auto [firstRow, lastRow, firstCol, lastCol] = rule.FArea.Clip(static_cast<int>(Rows.size()));
        // Each clipped row is followed by CRLF, and DotMatchesEverything lets a dot cross those
        // breaks. A row shorter than the first column adds only CRLF; substr shortens a length
        // reaching past the row's end.
        std::string text;
        for (int row = firstRow; row <= lastRow; ++row) {
            const std::string& line = Rows[static_cast<size_t>(row - 1)];
            if (static_cast<int>(line.size()) >= firstCol)
                text += line.substr(static_cast<size_t>(firstCol - 1), static_cast<size_t>(std::max(0, lastCol - firstCol + 1)));
            text += "\r\n";
        }
        // A pattern that does not compile matches nothing.
        const QRegularExpression re(BytesToQString(rule.Pattern), QRegularExpression::DotMatchesEverythingOption);
        const bool matched = re.isValid() && re.match(BytesToQString(text)).hasMatch();
        result = result && (rule.RuleType == hrInclude ? matched : !matched);
    }
    return result;
}

void THostRule::TakeFromSelection(TOrvScreen* Screen, int Parts)
{
    if (!Screen)
        return;
    const QRect area = Screen->SelectedArea();
    // The selection is zero-based and clamped so right and bottom never precede left and top;
    // stored positions are one-based. Bit 1 of Parts takes the area and bit 2 the pattern. Columns
    // 9 to 19 become StartCol 10 and EndCol 20, with an 11-character pattern.
    const int left = std::max(0, area.left()), top = std::max(0, area.top());
    const int right = std::max(left, area.right()), bottom = std::max(top, area.bottom());
    if (Parts & 1) {
        FArea.StartCol = static_cast<uint8_t>(left + 1);
        FArea.StartRow = static_cast<uint8_t>(top + 1);
        FArea.EndCol = static_cast<uint8_t>(right + 1);
        FArea.EndRow = static_cast<uint8_t>(bottom + 1);
    }
    if (Parts & 2) {
        const std::string row = Screen->GetScreenRow(top + 1);
        // The pattern is the top selected row's text, taken as is, so regular expression
        // characters in it keep their meaning in Match. It is empty when the selection starts past
        // the row's end.
        Pattern = static_cast<size_t>(left) < row.size() ? row.substr(static_cast<size_t>(left), static_cast<size_t>(right - left + 1)) : std::string();
    }
}

void THostRule::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    // Base data is written for every stream, the rule's own fields only in stream 0. ReadData
    // mirrors this.
    if (DataIndex() != 0)
        return;
    FArea.WriteTo(Writer);
    Writer.WriteInteger(int32_t(RuleType));
    Writer.WriteString(Pattern);
}

void THostRule::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    if (DataIndex() != 0)
        return;
    FArea.ReadFrom(Reader);
    // Any stored rule type other than exclude reads as include.
    RuleType = Reader.ReadInteger() == hrExclude ? hrExclude : hrInclude;
    Pattern = Reader.ReadString();
}

void THostRule::GetAliases(std::string& Text)
{
    Text = "CursorPos,NeverShow\r\n" + TwConst::SAliasStyle + "\r\n" + TwConst::SAliasDesc
         + "\r\nStyle,NeverShow\r\nTag,NeverShow\r\nName,NeverShow\r\nWinMark,NeverShow\r\nWinTop,NeverShow\r\nWinLeft,NeverShow"
           "\r\nWinRight,NeverShow\r\nWinBottom,NeverShow\r\nArea=Area\r\nRuleType=Rule Type\r\nPattern=Pattern";
}

// --- THostDictData ----------------------------------------------------------------------

void THostDictData::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    // Column, row, length: ReadData reads them back in this order.
    Writer.WriteInteger(int32_t(Col));
    Writer.WriteInteger(int32_t(Row));
    Writer.WriteInteger(int32_t(Len));
}

void THostDictData::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    Col = static_cast<uint8_t>(Reader.ReadInteger());
    Row = static_cast<uint8_t>(Reader.ReadInteger());
    Len = static_cast<uint8_t>(Reader.ReadInteger());
}

void RegisterModelNodes()
{
    const TNodeClass* app = &THostApp::StaticClass();
    const TNodeClass* group = &THostGroup::StaticClass();
    const TNodeClass* screen = &THostScreen::StaticClass();
    const TNodeClass* rule = &THostRule::StaticClass();
    // Each class is registered with a display string and the classes listed beside it. Rules list
    // rules among them, so rules can stand under rules, the chain Match walks.
    RegisterNode(*app, std::string(), {}, true, true);
    RegisterNode(*rule, TwConst::SRule, {app, group, screen, rule}, true, true);
    RegisterNode(*group, TwConst::SGroup, {app, group}, true, true);
    RegisterNode(*screen, TwConst::SScreen, {group, screen, rule}, true, true);
    RegisterNode(THostScreenId::StaticClass(), TwConst::SScreenId, {rule}, false, false);
    RegisterNode(THostScreenField::StaticClass(), TwConst::SScreenField, {screen}, false, false);
}

// --- inspector properties ---------------------------------------------------------------

QString THostApp::HTMLDirText() const { return BytesToQString(FHTMLDirectory); }
// The inspector's text accessors convert between the stored byte strings and QString in both
// directions.
void THostApp::SetHTMLDirText(const QString& Value) { FHTMLDirectory = QStringToBytes(Value); }
QString THostApp::DefaultAspText() const { return BytesToQString(FDefaultAsp); }
void THostApp::SetDefaultAspText(const QString& Value) { FDefaultAsp = QStringToBytes(Value); }
QString THostApp::DefaultHTMLText() const { return BytesToQString(FDefaultHTML); }
void THostApp::SetDefaultHTMLText(const QString& Value) { FDefaultHTML = QStringToBytes(Value); }
QString THostRule::PatternText() const { return BytesToQString(Pattern); }
void THostRule::SetPatternText(const QString& Value) { Pattern = QStringToBytes(Value); }
QString THostScreenField::DataText() const { return BytesToQString(Data); }
void THostScreenField::SetDataText(const QString& Value) { Data = QStringToBytes(Value); }
QString THostScreenField::MatchValueText() const { return BytesToQString(MatchValue); }
void THostScreenField::SetMatchValueText(const QString& Value) { MatchValue = QStringToBytes(Value); }
