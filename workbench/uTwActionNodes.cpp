/*
 * Implements the template-tree nodes for screen actions, hotspots, navigators, HTML and script
 * models, and plug-in definitions, plug-ins and their parameters. Each type streams its own fields
 * in WriteData and ReadData after THostNode's data. ReadData checks the class version (the low
 * byte of Version) and BaseVersion to accept older records; nodes from old records that refer by
 * id are added to the fixup nodes. THostReferringNode gives the shared handling of reference
 * slots: each subclass lists its slots in References(), and dropping, resolving, GUID streaming
 * and clearing all walk that list. GetAliases builds the inspector's property lines for the node's
 * current state, and RegisterActionNodes sets which parent classes each type may be added under.
 */
#include "uTwActionNodes.h"

#include "uTWConst.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "session/uOrvEvMgr.h"
#include "session/uOrvFields.h"

#include <QRegularExpression>

#include <algorithm>
#include <initializer_list>

ORV_NODE_CLASS_IMPL(THostScreenLink, THostNode)
ORV_NODE_CLASS_IMPL(THostHotSpot, THostScreenLink)
ORV_NODE_CLASS_IMPL(THostNavigator, THostNode)
ORV_NODE_CLASS_IMPL(THostHTMLModel, THostNode)
ORV_NODE_CLASS_IMPL(THostHTMLPart, THostNode)
ORV_NODE_CLASS_IMPL(THostAspModel, THostNode)
ORV_NODE_CLASS_IMPL(THostScript, THostNode)
ORV_NODE_CLASS_IMPL(THostStyleClass, THostNode)
ORV_NODE_CLASS_IMPL(THostStyleClassProperty, THostNode)
ORV_NODE_CLASS_IMPL(THostStyle, THostNode)
ORV_NODE_CLASS_IMPL(THostStyleProperty, THostNode)

// The inspector's form of the set must keep the model's values.
static_assert(int(TwTypes::AtOut) == 1 << AtOut);

namespace {

// Inspector alias lines, one per line, without a line end after the last.
std::string Lines(std::initializer_list<std::string> Items)
{
    // Example: Lines({"A", "B"}) gives "A\r\nB". An empty first item adds nothing, not even a
    // separator.
    std::string text;
    for (const std::string& item : Items) {
        if (!text.empty())
            text += "\r\n";
        text += item;
    }
    return text;
}

std::string WithBase(THostNode& Node, const std::string& Own)
{
    std::string base;
    // The qualified call skips the virtual dispatch, so the base aliases are read without
    // re-entering the node's own GetAliases.
    Node.THostNode::GetAliases(base);
    return Own + "\r\n" + base;
}

std::string Shown(bool Show, const std::string& Alias, const std::string& Property)
{
    // Example: Shown(false, "X=Label", "X") gives "X,NeverShow", which hides the property.
    return Show ? Alias : Property + ",NeverShow";
}

std::string FormatName(const std::string& Format, const std::string& Name)
{
    std::string text = Format;
    // Only the first "%s" is replaced. A format without one comes back unchanged.
    if (const size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, Name);
    return text;
}

// The first letter of a name may be a letter, "_", ".", "{" or "}"; digits may follow.
bool IsNameStart(unsigned char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_' || C == '.' || C == '{' || C == '}';
}

bool IsValidName(const std::string& Name)
{
    // Example: "_a1" and "{x}" pass, while "1a", "a-b" and any name with bytes above 127 fail.
    if (Name.empty() || !IsNameStart(static_cast<unsigned char>(Name[0])))
        return false;
    for (unsigned char c : Name)
        if (!IsNameStart(c) && !(c >= '0' && c <= '9'))
            return false;
    return true;
}

// A parameter value of type Type, as definitions and values store it.
void WriteTypedValue(TWriter& Writer, int32_t Type, const std::string& S, int32_t I, bool B)
{
    // Types other than these three (such as a reference type) write nothing. ReadTypedValue reads
    // nothing for them either, which keeps the two sides in step.
    switch (Type) {
    case ptString:
        Writer.WriteString(S);
        break;
    case ptInteger:
        Writer.WriteInteger(I);
        break;
    case ptBoolean:
        Writer.WriteBoolean(B);
        break;
    default:
        break;
    }
}

void ReadTypedValue(TReader& Reader, int32_t Type, std::string& S, int32_t& I, bool& B)
{
    switch (Type) {
    case ptString:
        S = Reader.ReadString();
        break;
    case ptInteger:
        I = Reader.ReadInteger();
        break;
    case ptBoolean:
        B = Reader.ReadBoolean();
        break;
    default:
        break;
    }
}

} // namespace

// --- references -------------------------------------------------------------------------

void THostReferringNode::DropReference(THostNode* Node)
{
    // Every slot that points at Node is cleared through its setter, so subclass side effects run
    // too, such as a parameter value losing its Desc.
    THostNode::DropReference(Node);
    for (TRefSlot& slot : References())
        if (slot.Ref.Node == Node)
            slot.Set(nullptr);
}

void THostReferringNode::ResolveReference(THostNode* Node)
{
    THostNode::ResolveReference(Node);
    // A slot is filled when Node's class, id and GUID match what the slot stored.
    for (TRefSlot& slot : References())
        if (IsStoredTarget(Node, slot.Class, slot.Ref.Id, slot.Ref.Guid))
            slot.Set(Node);
}

void THostReferringNode::WriteGuids(TStream& Stream)
{
    // The GUIDs follow the order of References() and then the base's. ReadGuids relies on that
    // same order.
    for (TRefSlot& slot : References())
        WriteGuidRef(Stream, slot.Ref.Guid, slot.Ref.Node);
    THostNode::WriteGuids(Stream);
}

void THostReferringNode::ReadGuids(TStream& Stream)
{
    for (TRefSlot& slot : References())
        ReadGuidRef(Stream, slot.Ref.Guid, slot.Ref.Node, slot.Class.Name);
    THostNode::ReadGuids(Stream);
}

void THostReferringNode::ClearReferences()
{
    // Each subclass destructor calls this itself: inside THostReferringNode's destructor,
    // References() would dispatch to the base class, and the subclass slots would no longer be
    // reached.
    for (TRefSlot& slot : References())
        slot.Set(nullptr);
}

// --- THostScreenLink --------------------------------------------------------------------

THostScreenLink::THostScreenLink(TComponent* Owner)
    : THostReferringNode(Owner)
{
    FNameStem = "Action";
}

THostScreenLink::~THostScreenLink()
{
    ClearReferences();
}

THostScreenBase* THostScreenLink::TargetScreen() const
{
    return static_cast<THostScreenBase*>(FTargetScreen.Node);
}

void THostScreenLink::SetTargetScreen(THostScreenBase* Value)
{
    SetReference(FTargetScreen.Node, Value);
}

THostScreenField* THostScreenLink::ActionField() const
{
    return static_cast<THostScreenField*>(FActionField.Node);
}

void THostScreenLink::SetActionField(THostScreenField* Value)
{
    SetReference(FActionField.Node, Value);
}

std::vector<THostReferringNode::TRefSlot> THostScreenLink::References()
{
    // The order of the slots is part of the GUID stream; target screen comes first, then action
    // field.
    return { { FTargetScreen, THostScreenBase::StaticClass(),
                 [this](THostNode* n) { SetTargetScreen(static_cast<THostScreenBase*>(n)); } },
        { FActionField, THostScreenField::StaticClass(),
            [this](THostNode* n) { SetActionField(static_cast<THostScreenField*>(n)); } } };
}

void THostScreenLink::AddReferrer(THostNode* Node, THostNode** Ref)
{
    THostNode::AddReferrer(Node, Ref);
    // A navigator of a record without screen-action names takes the name of the action
    // its reference resolves to.
    auto* navigator = dynamic_cast<THostNavigator*>(Node);
    // ScreenLinks is read only for navigator class versions above 1, so a version-1 navigator
    // fills it from the action's Desc instead. SetScreenLink keeps FScreenLink empty during this
    // call, so that path leaves the names alone.
    if (navigator && (navigator->Version() & 0xFF) == 1 && navigator->ScreenLink())
        navigator->ScreenLinks = navigator->ScreenLink()->Desc();
}

void THostScreenLink::WriteData(TWriter& Writer)
{
    // Version 4 is written. ReadData still accepts lower versions.
    SetClassVersion(4);
    THostNode::WriteData(Writer);
    WriteRef(Writer, FTargetScreen.Node);
    WriteRef(Writer, FActionField.Node);
    const THostScreenField* field = ActionField();
    // The action field is written by position. Example: row 3, column 12 gives "R3C12"; with no
    // field, an empty string is written. ReadData keeps it in FActionFieldName.
    Writer.WriteString(field ? "R" + std::to_string(field->Row()) + "C" + std::to_string(field->Col()) : std::string());
    Writer.WriteString(ActionFieldData);
    Writer.WriteInteger(static_cast<int32_t>(AidKey));
    Writer.WriteInteger(CursorPos);
    Writer.WriteInteger(AsyncTime);
}

void THostScreenLink::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    const int lo = Version() & 0xFF;
    const int hi = BaseVersion();
    ReadRef(Reader, FTargetScreen, THostScreenBase::StaticClass());
    ReadRef(Reader, FActionField, THostScreenField::StaticClass());
    FActionFieldName = Reader.ReadString();
    ActionFieldData = Reader.ReadString();
    // Records before class version 3 lacked a key after PF14.
    int64_t aid = Reader.ReadInteger();
    // Example: in a class-version-2 record, a stored 14 becomes 15. Values from 0 to 13 keep their
    // number.
    if (lo < 3 && aid > 13)
        ++aid;
    // Any value outside 0 to NONE, including a negative one, reads as ENTER.
    AidKey = aid >= 0 && aid <= static_cast<int64_t>(TAidKey::NONE) ? static_cast<TAidKey>(aid) : TAidKey::ENTER;
    // CursorPos is stored from class version 2 and AsyncTime from version 4. For older records
    // they keep the values they already had.
    if (lo > 1)
        CursorPos = Reader.ReadInteger();
    if (lo > 3)
        AsyncTime = Reader.ReadInteger();
    // Records with base version below 5 that hold an id reference are added to the fixup nodes.
    if (hi < 5 && (FTargetScreen.Id > 0 || FActionField.Id > 0))
        AddToFixupNodes();
}

void THostScreenLink::GetAliases(std::string& Text)
{
    std::string own;
    // The checks go in order: a plug-in as the first child hides every action property. Otherwise,
    // an AidKey of NONE hides the field and cursor lines. Under a rule, the lines get rule
    // wording.
    const bool styled = ChildCount() > 0 && dynamic_cast<THostStyle*>(Child(0));
    if (styled)
        own = Lines({ "ActionField,NeverShow", "ActionFieldData,NeverShow", "CursorPos,NeverShow",
            "SetCursorOnly,NeverShow", "AidKey,NeverShow", "AsyncTime,NeverShow" });
    else if (AidKey == TAidKey::NONE)
        own = Lines({ "ActionField,NeverShow", "ActionFieldData,NeverShow", "CursorPos,NeverShow",
            "SetCursorOnly,NeverShow", TwConst::SAliasAidKey, TwConst::SAliasAsyncTime });
    else if (dynamic_cast<THostRule*>(ParentNode()))
        own = Lines({ "ActionField,NeverShow", "CursorPos=Start typing at", "ActionFieldData=Type", "AidKey=Press",
            TwConst::SAliasSetCursor, TwConst::SAliasAsyncTime });
    else
        own = Lines({ TwConst::SAliasActionField, TwConst::SAliasActionFieldData, TwConst::SAliasAidKey,
            TwConst::SAliasCursorPos, TwConst::SAliasSetCursor, TwConst::SAliasAsyncTime });
    // The target screen line always comes last among the own lines, ahead of the base aliases.
    Text = WithBase(*this, own + "\r\n" + TwConst::SAliasTargetScreen);
}

// --- THostHotSpot -----------------------------------------------------------------------

THostHotSpot::THostHotSpot(TComponent* Owner)
    : THostScreenLink(Owner)
{
    FNameStem = "HotSpot";
}

void THostHotSpot::WriteData(TWriter& Writer)
{
    THostScreenLink::WriteData(Writer);
    // The area and pattern are streamed only when DataIndex is 0. ReadData tests the same
    // condition so the stream stays aligned.
    if (DataIndex() != 0)
        return;
    FArea.WriteTo(Writer);
    Writer.WriteString(Pattern);
}

void THostHotSpot::ReadData(TReader& Reader)
{
    THostScreenLink::ReadData(Reader);
    if (DataIndex() != 0)
        return;
    FArea.ReadFrom(Reader);
    Pattern = Reader.ReadString();
}

void THostHotSpot::GetAliases(std::string& Text)
{
    // Unlike the other nodes here, a hotspot replaces the base aliases instead of adding to them.
    Text = Lines({ "ActionField,NeverShow", "CursorPos=Start typing at", "ActionFieldData=Type", "AidKey=Press",
        "AsyncTime,NeverShow", "TargetScreen,NeverShow", "Tag,NeverShow" });
}

bool FindHotSpotFields(const THostHotSpot& HotSpot, const std::vector<std::string>& Rows, THostFields& Fields)
{
    // Rows and columns are 1-based (Rows[row - 1], firstCol - 1), and the area is clipped to the
    // number of rows.
    const auto [firstRow, lastRow, firstCol, lastCol] = HotSpot.Area().Clip(static_cast<int>(Rows.size()));
    // A pattern that does not compile finds nothing.
    const QRegularExpression re(BytesToQString(HotSpot.Pattern));
    if (!re.isValid())
        return false;
    bool found = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        const std::string& line = Rows[static_cast<size_t>(row - 1)];
        // A line shorter than firstCol gives an empty slice. substr cuts a longer range at the
        // line's end. Example: a 10-byte line with columns 5 to 20 gives 6 bytes.
        const std::string slice = static_cast<int>(line.size()) >= firstCol
            ? line.substr(static_cast<size_t>(firstCol - 1), static_cast<size_t>(std::max(0, lastCol - firstCol + 1)))
            : std::string();
        const QString text = BytesToQString(slice);
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QString matched = m.captured(0);
            // Leading spaces are counted, so the column points at the first non-space. Example: an
            // area from column 10 with a match "  ABC " at offset 3 gives column 15 and length 3.
            qsizetype lead = 0;
            while (lead < matched.size() && matched[lead] == u' ')
                ++lead;
            const std::string trimmed = QStringToBytes(matched.trimmed());
            auto* field = new TOrvField(80, 24);
            field->SetRow(row);
            field->SetCol(firstCol + static_cast<int>(m.capturedStart(0) + lead));
            field->SetLen(static_cast<int>(trimmed.size()));
            field->SetData(trimmed);
            field->SetTemplate(0);
            Fields.Add(field);
            // Each match appends one field. Fields is never cleared here, so earlier contents
            // stay.
            found = true;
        }
    }
    return found;
}

// --- THostNavigator ---------------------------------------------------------------------

THostNavigator::THostNavigator(TComponent* Owner)
    : THostReferringNode(Owner)
{
}

THostNavigator::~THostNavigator()
{
    ClearReferences();
}

THostNavigator* THostNavigator::NextNavigator() const
{
    return static_cast<THostNavigator*>(FNextNavigator.Node);
}

void THostNavigator::SetNextNavigator(THostNavigator* Value)
{
    SetReference(FNextNavigator.Node, Value);
}

THostScreenBase* THostNavigator::EndScreen() const
{
    return static_cast<THostScreenBase*>(FEndScreen.Node);
}

void THostNavigator::SetEndScreen(THostScreenBase* Value)
{
    SetReference(FEndScreen.Node, Value);
}

THostScreenLink* THostNavigator::ScreenLink() const
{
    return static_cast<THostScreenLink*>(FScreenLink.Node);
}

void THostNavigator::SetScreenLink(THostScreenLink* Value)
{
    // Setting the same action again returns early, so AddReferrer does not run again.
    if (FScreenLink.Node == Value)
        return;
    // The action sees no ScreenLink while it registers the navigator, so the names stay.
    SetReference(FScreenLink.Node, nullptr);
    if (Value) {
        Value->AddReferrer(this, nullptr);
        FScreenLink.Node = Value;
    }
}

std::vector<THostReferringNode::TRefSlot> THostNavigator::References()
{
    // The slot order (next navigator, end screen, action) fixes the navigator's GUID stream.
    return { { FNextNavigator, THostNavigator::StaticClass(),
                 [this](THostNode* n) { SetNextNavigator(static_cast<THostNavigator*>(n)); } },
        { FEndScreen, THostScreenBase::StaticClass(),
            [this](THostNode* n) { SetEndScreen(static_cast<THostScreenBase*>(n)); } },
        { FScreenLink, THostScreenLink::StaticClass(),
            [this](THostNode* n) { SetScreenLink(static_cast<THostScreenLink*>(n)); } } };
}

void THostNavigator::WriteData(TWriter& Writer)
{
    SetClassVersion(2);
    THostNode::WriteData(Writer);
    WriteRef(Writer, FNextNavigator.Node);
    WriteRef(Writer, FEndScreen.Node);
    WriteRef(Writer, FScreenLink.Node);
    Writer.WriteInteger(MaxPages);
    Writer.WriteInteger(Reserved1);
    Writer.WriteInteger(Reserved2);
    Writer.WriteString(ScreenLinks);
}

void THostNavigator::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    const int lo = Version() & 0xFF;
    const int hi = BaseVersion();
    ReadRef(Reader, FNextNavigator, THostNavigator::StaticClass());
    ReadRef(Reader, FEndScreen, THostScreenBase::StaticClass());
    ReadRef(Reader, FScreenLink, THostScreenLink::StaticClass());
    MaxPages = Reader.ReadInteger();
    Reserved1 = Reader.ReadInteger();
    Reserved2 = Reader.ReadInteger();
    if (hi < 5 && (FNextNavigator.Id > 0 || FEndScreen.Id > 0 || FScreenLink.Id > 0))
        AddToFixupNodes();
    // ScreenLinks is stored from class version 2.
    if (lo > 1)
        ScreenLinks = Reader.ReadString();
}

void THostNavigator::GetAliases(std::string& Text)
{
    std::string own = Lines({ TwConst::SAliasEndScreen, TwConst::SAliasMaxPages }) + "\r\n";
    // With an end screen, ScreenLinks is shown and the single action and next navigator are
    // hidden. Without one, the action and next navigator are shown and ScreenLinks is hidden.
    if (FEndScreen.Node)
        own += Lines({ TwConst::SAliasScreenLinks, "ScreenLink,NeverShow", "NextNavigator,NeverShow" });
    else
        own += Lines(
            { TwConst::SAliasScreenLink, "ScreenLinks,NeverShow", TwConst::SAliasNextNavigator, "MaxPages,NeverShow" });
    Text = WithBase(*this, own);
}

// --- HTML and script models -------------------------------------------------------------

void THostHTMLModel::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    Writer.WriteString(HtmlFile);
}

void THostHTMLModel::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    HtmlFile = Reader.ReadString();
}

void THostHTMLModel::GetAliases(std::string& Text)
{
    Text = WithBase(*this, TwConst::SAliasHTMLFile);
}

void THostHTMLPart::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    Writer.WriteString(HtmlFile);
    Writer.WriteString(Part);
}

void THostHTMLPart::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    HtmlFile = Reader.ReadString();
    Part = Reader.ReadString();
}

void THostHTMLPart::GetAliases(std::string& Text)
{
    Text = WithBase(*this, TwConst::SAliasHTMLFile);
}

THostAspModel::THostAspModel(TComponent* Owner)
    : THostNode(Owner)
{
    FNameStem = "Script";
}

void THostAspModel::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    Writer.WriteString(AspFile);
    // Only the two low bits are stored. ReadData maps bit 1 to atIn and bit 2 to AtOut, whose bit
    // value the static_assert pins down.
    Writer.WriteInteger(static_cast<int32_t>(AspType.Bits() & 3));
}

void THostAspModel::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    AspFile = Reader.ReadString();
    const int32_t type = Reader.ReadInteger();
    if (type & 1)
        AspType.Include(atIn);
    if (type & 2)
        AspType.Include(AtOut);
}

void THostAspModel::GetAliases(std::string& Text)
{
    Text = WithBase(*this, TwConst::SAliasASPFile);
}

// --- THostScript ------------------------------------------------------------------------

void THostScript::Changed()
{
    const THostApp* app = App();
    // The event manager is notified only in Mode 0, with an app that is not updating, and with an
    // EvMgr set.
    if (Mode() == 0 && app && !app->Updating() && EvMgr)
        EvMgr->NotifyEvent(this, EventChanged);
}

void THostScript::SetEvent(TScriptEvent Value)
{
    // FLastEvent is set only after Changed, so a handler run during the notification still sees
    // the previous event there.
    FEvent = Value;
    Changed();
    FLastEvent = Value;
}

void THostScript::SetDesc(const std::string& Value)
{
    THostNode::SetDesc(Value);
    Changed();
    FLastDesc = Value;
}

void THostScript::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    Writer.WriteInteger(static_cast<int32_t>(FEvent));
}

void THostScript::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    // Any stored value other than seHandleRequest reads as seBuildResponse. Going through SetEvent
    // may notify the event manager under the same conditions as Changed.
    SetEvent(Reader.ReadInteger() == seHandleRequest ? seHandleRequest : seBuildResponse);
}

// --- plug-in references and their parameters --------------------------------------------

THostStyleClass::THostStyleClass(TComponent* Owner)
    : THostNode(Owner)
{
    FNameStem = "RPlugin";
}

void THostStyleClass::SetDesc(const std::string& Value)
{
    // Without this early return, the sibling check below would match the node's own name and
    // refuse an unchanged value.
    if (Value == Desc())
        return;
    // An empty name skips both the validity and the duplicate checks.
    if (!Value.empty()) {
        if (!IsValidName(Value))
            throw Exception(FormatName(TwConst::SInvalidName, BytesToExceptionText(Value)));
        // The node itself counts: a change of letter case only is refused too. Unnamed
        // references (every new one) may be many.
        const std::vector<THostNode*> self { this };
        const THostNode* parent = ParentNode();
        for (const THostNode* sibling : parent ? parent->Children() : self)
            if (dynamic_cast<const THostStyleClass*>(sibling) && SameText(sibling->Desc(), Value))
                throw Exception(FormatName(TwConst::SDuplicateName, BytesToExceptionText(Value)));
    }
    THostNode::SetDesc(Value);
}

void THostStyleClass::GetAliases(std::string& Text)
{
    Text = Lines({ "Style,NeverShow", TwConst::SAliasDesc, "name,NeverShow", "tag,NeverShow" });
}

THostStyleClassProperty::THostStyleClassProperty(TComponent* Owner)
    : THostReferringNode(Owner)
{
    FNameStem = "Parameter";
}

THostStyleClassProperty::~THostStyleClassProperty()
{
    ClearReferences();
}

void THostStyleClassProperty::SetTipo(TStylePropertyType Value)
{
    // While SecondRef() is set, the type stays as it is.
    if (SecondRef())
        return;
    // Leaving the reference type drops the referenced class.
    if (FTipo == ptStyleClass && Value != ptStyleClass)
        SetStyleClass(nullptr);
    FTipo = Value;
}

THostStyleClass* THostStyleClassProperty::StyleClass() const
{
    return static_cast<THostStyleClass*>(FStyleClass.Node);
}

void THostStyleClassProperty::SetStyleClass(THostStyleClass* Value)
{
    const THostNode* old = FStyleClass.Node;
    SetReference(FStyleClass.Node, Value);
    // Taking a new reference copies the referenced class's name into this parameter, unless
    // SecondRef() is set.
    if (!SecondRef() && Value && Value != old)
        SetDesc(Value->Desc());
}

std::vector<THostReferringNode::TRefSlot> THostStyleClassProperty::References()
{
    return { { FStyleClass, THostStyleClass::StaticClass(),
        [this](THostNode* n) { SetStyleClass(static_cast<THostStyleClass*>(n)); } } };
}

void THostStyleClassProperty::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    Writer.WriteInteger(static_cast<int32_t>(FTipo));
    // The stream order is type, value, and then, for reference parameters only, the reference.
    // ReadData reads in the same order.
    WriteTypedValue(Writer, FTipo, DefaultStringValue, DefaultIntegerValue, DefaultBooleanValue);
    if (FTipo == ptStyleClass)
        WriteRef(Writer, FStyleClass.Node);
}

void THostStyleClassProperty::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    const int32_t type = Reader.ReadInteger();
    // The raw type is used here, so an unknown type consumes nothing, matching what
    // WriteTypedValue wrote for it.
    ReadTypedValue(Reader, type, DefaultStringValue, DefaultIntegerValue, DefaultBooleanValue);
    // A type this program does not know stored no value; the parameter becomes a text one.
    FTipo = type >= ptString && type <= ptStyleClass ? TStylePropertyType(type) : ptString;
    if (type == ptStyleClass)
        ReadRef(Reader, FStyleClass, THostStyleClass::StaticClass());
    if (BaseVersion() < 5 && FStyleClass.Id > 0)
        AddToFixupNodes();
}

void THostStyleClassProperty::GetAliases(std::string& Text)
{
    // Each type shows its own default value; reference parameters are named by their reference.
    // The type stays shown: hiding it would leave the other types and their editors unreachable.
    const bool reference = FTipo == ptStyleClass;
    // Example: an integer parameter shows its type, its integer default and Desc, and hides the
    // boolean and string defaults and StyleClass.
    Text = Lines(
        { TwConst::SAliasTipo, Shown(FTipo == ptInteger, TwConst::SAliasDefaultIntegerValue, "DefaultIntegerValue"),
            Shown(FTipo == ptBoolean, TwConst::SAliasDefaultBooleanValue, "DefaultBooleanValue"),
            Shown(FTipo == ptString, TwConst::SAliasDefaultStringValue, "DefaultStringValue"),
            Shown(reference, TwConst::SAliasStyleClass, "StyleClass"), Shown(!reference, TwConst::SAliasDesc, "Desc"),
            "Style,NeverShow", "name,NeverShow", "tag,NeverShow" });
}

// --- plug-ins and their parameter values ------------------------------------------------

THostStyle::THostStyle(TComponent* Owner)
    : THostReferringNode(Owner)
{
    FNameStem = "Plugin";
}

THostStyle::~THostStyle()
{
    ClearReferences();
}

THostStyleClass* THostStyle::StyleClass() const
{
    return static_cast<THostStyleClass*>(FStyleClass.Node);
}

void THostStyle::SetStyleClass(THostStyleClass* Value)
{
    SetReference(FStyleClass.Node, Value);
}

std::vector<THostReferringNode::TRefSlot> THostStyle::References()
{
    return { { FStyleClass, THostStyleClass::StaticClass(),
        [this](THostNode* n) { SetStyleClass(static_cast<THostStyleClass*>(n)); } } };
}

void THostStyle::WriteData(TWriter& Writer)
{
    // Version 5 is written. ReadData skips older plug-in settings for versions 2 and 3.
    SetClassVersion(5);
    THostNode::WriteData(Writer);
    WriteRef(Writer, FStyleClass.Node);
    WriteRef(Writer, nullptr);
    Writer.WriteString(OnTakeAction);
    Writer.WriteString(OnGenResponse);
    Writer.WriteString(OnProcessRequest);
    Writer.WriteString(Part);
}

void THostStyle::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    const int lo = Version() & 0xFF;
    const int hi = BaseVersion();
    ReadRef(Reader, FStyleClass, THostStyleClass::StaticClass());
    // Records with base version above 5 carry a second class id, followed by its 16-byte GUID only
    // when the id is positive.
    if (hi > 5) {
        FSecondClassId = Reader.ReadInteger();
        if (FSecondClassId > 0)
            Reader.Read(FSecondClassGuid.data(), 16);
    }
    OnTakeAction = Reader.ReadString();
    OnGenResponse = Reader.ReadString();
    OnProcessRequest = Reader.ReadString();
    // The old settings are read and thrown away so the fields that follow line up: a boolean, a
    // string and four integers, plus one more integer in version 3.
    if (lo == 2 || lo == 3) {
        // Settings of early plug-ins, no longer used.
        Reader.ReadBoolean();
        Reader.ReadString();
        for (int i = 0; i < 4; ++i)
            Reader.ReadInteger();
        if (lo == 3)
            Reader.ReadInteger();
    }
    // This uses base version below 6, where the other nodes here use below 5, because the second
    // class id also counts.
    if (hi < 6 && (FStyleClass.Id > 0 || FSecondClassId > 0))
        AddToFixupNodes();
    // Part is stored from class version 5.
    if (lo > 4)
        Part = Reader.ReadString();
}

void THostStyle::GetAliases(std::string& Text)
{
    Text = Lines(
        { TwConst::SAliasStyleClass, TwConst::SAliasDesc, "Style,NeverShow", "name,NeverShow", "tag,NeverShow" });
    // Under a screen action, the request, response and Part lines are hidden. Elsewhere,
    // OnTakeAction is hidden, and so is OnProcessRequest once Part is set.
    if (dynamic_cast<THostScreenLink*>(ParentNode()))
        Text += "\r\n" + Lines({ "OnProcessRequest,NeverShow", "OnGenResponse,NeverShow", "Part,NeverShow" });
    else {
        Text += "\r\nOnTakeAction,NeverShow";
        if (!Part.empty())
            Text += "\r\nOnProcessRequest,NeverShow";
    }
}

THostStyleProperty::THostStyleProperty(TComponent* Owner)
    : THostReferringNode(Owner)
{
    FNameStem = "Parameter";
    // The value starts with an empty Desc; linking a definition fills it in.
    SetDesc(std::string());
}

THostStyleProperty::~THostStyleProperty()
{
    ClearReferences();
}

THostStyleClassProperty* THostStyleProperty::StyleClassProperty() const
{
    return static_cast<THostStyleClassProperty*>(FStyleClassProperty.Node);
}

void THostStyleProperty::SetStyleClassProperty(THostStyleClassProperty* Value)
{
    SetReference(FStyleClassProperty.Node, Value);
    // Desc follows the definition: linking copies its name, and unlinking, including through
    // DropReference, empties it.
    SetDesc(Value ? Value->Desc() : std::string());
}

std::vector<THostReferringNode::TRefSlot> THostStyleProperty::References()
{
    return { { FStyleClassProperty, THostStyleClassProperty::StaticClass(),
        [this](THostNode* n) { SetStyleClassProperty(static_cast<THostStyleClassProperty*>(n)); } } };
}

void THostStyleProperty::WriteData(TWriter& Writer)
{
    THostNode::WriteData(Writer);
    // Without a definition the value keeps the type it was read with, so nothing is lost.
    const THostStyleClassProperty* definition = StyleClassProperty();
    // Example: a boolean definition writes a boolean. With no definition, a value read as integer
    // stays an integer, and a read type outside string to boolean is written as a string.
    const int32_t type = definition                       ? definition->Tipo()
        : FReadType >= ptString && FReadType <= ptBoolean ? FReadType
                                                          : ptString;
    Writer.WriteInteger(type);
    WriteTypedValue(Writer, type, DefaultStringValue, DefaultIntegerValue, DefaultBooleanValue);
    WriteRef(Writer, FStyleClassProperty.Node);
}

void THostStyleProperty::ReadData(TReader& Reader)
{
    THostNode::ReadData(Reader);
    FReadType = Reader.ReadInteger();
    // The raw stored type is kept in FReadType, so WriteData can write the value back with the
    // same type when no definition is linked.
    ReadTypedValue(Reader, FReadType, DefaultStringValue, DefaultIntegerValue, DefaultBooleanValue);
    ReadRef(Reader, FStyleClassProperty, THostStyleClassProperty::StaticClass());
    if (BaseVersion() < 5 && FStyleClassProperty.Id > 0)
        AddToFixupNodes();
}

void THostStyleProperty::GetAliases(std::string& Text)
{
    const THostStyleClassProperty* definition = StyleClassProperty();
    // Without a definition the type is -1, so all three value lines are hidden.
    const int type = definition ? definition->Tipo() : -1;
    Text = Lines({ Shown(type == ptInteger, TwConst::SAliasIntegerValue, "DefaultIntegerValue"),
        Shown(type == ptBoolean, TwConst::SAliasBooleanValue, "DefaultBooleanValue"),
        Shown(type == ptString, TwConst::SAliasStringValue, "DefaultStringValue"), TwConst::SAliasStyleClassProperty,
        "Desc,NeverShow", "Style,NeverShow", "Name,NeverShow", "Tag,NeverShow" });
}

void RegisterActionNodes()
{
    const TNodeClass* app = &THostApp::StaticClass();
    const TNodeClass* group = &THostGroup::StaticClass();
    const TNodeClass* screen = &THostScreen::StaticClass();
    const TNodeClass* rule = &THostRule::StaticClass();
    // Actions, hotspots, navigators, scripts and HTML models may sit under an app, a group, a
    // screen or a rule.
    const std::vector<const TNodeClass*> anywhere { app, group, screen, rule };
    RegisterNode(THostHTMLModel::StaticClass(), TwConst::SHTMLModel, anywhere, true, true);
    RegisterNode(THostHTMLPart::StaticClass(), TwConst::SHTMLPart, anywhere, true, true);
    RegisterNode(THostScript::StaticClass(), TwConst::SScript, anywhere, true, true);
    RegisterNode(THostScreenLink::StaticClass(), TwConst::SScreenLink, anywhere, true, true);
    RegisterNode(THostHotSpot::StaticClass(), TwConst::SHotSpot, anywhere, true, true);
    RegisterNode(THostNavigator::StaticClass(), TwConst::SNavigator, anywhere, true, true);
    // Definitions go only under the app and their parameters only under definitions. Plug-ins may
    // also sit under screen actions, and values only under plug-ins.
    RegisterNode(THostStyleClass::StaticClass(), TwConst::SStyleClass, { app }, true, true);
    RegisterNode(THostStyleClassProperty::StaticClass(), TwConst::SStyleClassProperty,
        { &THostStyleClass::StaticClass() }, true, true);
    RegisterNode(THostStyle::StaticClass(), TwConst::SStyle,
        { app, group, screen, &THostScreenLink::StaticClass(), rule }, true, true);
    RegisterNode(
        THostStyleProperty::StaticClass(), TwConst::SStyleProperty, { &THostStyle::StaticClass() }, true, true);
    // No command adds an ASP model, but a template that holds one reads it back.
    RegisterNodeClass(THostAspModel::StaticClass());
}

// --- inspector properties ---------------------------------------------------------------

QString THostScreenLink::ActionFieldDataText() const { return BytesToQString(ActionFieldData); }
// The inspector's text is turned into store bytes on each set and back into text on each read.
void THostScreenLink::SetActionFieldDataText(const QString& Value) { ActionFieldData = QStringToBytes(Value); }
QString THostHotSpot::PatternText() const { return BytesToQString(Pattern); }
void THostHotSpot::SetPatternText(const QString& Value) { Pattern = QStringToBytes(Value); }
