#include "uOrvHotSpots.h"
#include "uOrvHotSpotsDlg.h"

#include "platform/ByteString.h"
#include "platform/Exception.h"
#include "platform/Stream.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const int RecordBufSize = 8192;

// What a hotspot makes: protected display text, as a field of an 80 x 24 screen.
class TMadeHotSpotField : public TOrvHotSpotField {
public:
    TMadeHotSpotField() : TOrvHotSpotField(80, 24)
    {
        SetAttrRaw({ attProtected, attAlphanumeric, attDisplay, attNonModified });
    }
};

bool IsBlank(QChar C) { return C.unicode() <= ' '; }

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

// The action text with "$0", "$&" and "$n" replaced by the match and its groups.
std::string SubstituteMatch(const std::string& Template, const QRegularExpressionMatch& Match)
{
    std::string out;
    out.reserve(Template.size());
    for (size_t i = 0; i < Template.size(); ++i) {
        const char c = Template[i];
        if (c != '$' || i + 1 == Template.size() || !(Template[i + 1] == '&' || IsDigit(Template[i + 1]))) {
            out += c;
            continue;
        }
        int group = 0;
        if (Template[i + 1] == '&') {
            ++i;
        } else {
            // All the digits name the group; a number past any pattern's groups stays large.
            while (i + 1 < Template.size() && IsDigit(Template[i + 1])) {
                group = std::min(group * 10 + (Template[i + 1] - '0'), 100000);
                ++i;
            }
        }
        out += QStringToBytes(Match.captured(group));
    }
    return out;
}

std::optional<QUuid> ParseGuid(const std::string& Text)
{
    const QUuid id = QUuid::fromString(QLatin1String(Text.data(), static_cast<qsizetype>(Text.size())));
    if (id.isNull() && UpperCase(Text) != "{00000000-0000-0000-0000-000000000000}")
        return std::nullopt;
    return id;
}

int ReadViewAs(TReader& Reader)
{
    const int value = Reader.ReadInteger();
    if (value < hsNone || value > hsButton)
        throw EReadError("Invalid property value");
    return value;
}

} // namespace

QRegularExpression HotSpotRegExp(const std::string& Pattern)
{
    return QRegularExpression(BytesToQString(Pattern), QRegularExpression::DotMatchesEverythingOption);
}

std::string HotSpotAction(const std::string& Template, const QRegularExpressionMatch& Match)
{
    return SubstituteMatch(Template, Match);
}

// ---- TOrvHotSpot --------------------------------------------------------------------------

TOrvHotSpot::TOrvHotSpot() : FId(QUuid::createUuid()) {}

std::string TOrvHotSpot::GetId() const
{
    return FId.toString(QUuid::WithBraces).toUpper().toStdString();
}

void TOrvHotSpot::SetId(const std::string& Text)
{
    const std::optional<QUuid> id = ParseGuid(Text);
    if (!id)
        throw Exception("\"" + Text + "\" is not a GUID");
    FId = *id;
}

void TOrvHotSpot::Assign(const TOrvHotSpot& Source)
{
    Active = Source.Active;
    Description = Source.Description;
    StartRow = Source.StartRow;
    StartCol = Source.StartCol;
    EndRow = Source.EndRow;
    EndCol = Source.EndCol;
    ViewAs = Source.ViewAs;
    ActionFieldData = Source.ActionFieldData;
    Pattern = Source.Pattern;
    Color = Source.Color;
    Background = Source.Background;
    FId = Source.FId;
}

TOrvHotSpots* TOrvHotSpot::Owner() const
{
    const auto* items = dynamic_cast<const TOrvHotSpotItems*>(Collection());
    return items ? items->Owner() : nullptr;
}

bool TOrvHotSpot::Match(const TOrvHotSpotLines& Lines, THostFields& Fields)
{
    if (!Active)
        return false;
    const int lineCount = static_cast<int>(Lines.size());
    const int firstRow = StartRow <= 0 ? 1 : std::min(StartRow, TOrvHotSpots::LastStartRow);
    const int lastRow = EndRow != 0 && EndRow >= StartRow ? std::min(EndRow, lineCount) : lineCount;
    const int c1 = StartCol <= 0 ? 1 : StartCol;
    const int c2 = EndCol == 0 || EndCol < StartCol || EndCol > TOrvHotSpots::LastCol ? TOrvHotSpots::LastCol : EndCol;

    const QRegularExpression pattern = HotSpotRegExp(Pattern);
    if (!pattern.isValid())
        return false;

    TOrvHotSpots* owner = Owner();
    bool matched = false;
    for (int row = firstRow; row <= lastRow; ++row) {
        try {
            const QString& line = Lines[static_cast<size_t>(row - 1)];
            if (c1 > line.size() || c2 < c1)
                continue;
            const QStringView part = QStringView(line).mid(c1 - 1, std::min<qsizetype>(c2 - c1 + 1, line.size() - c1 + 1));
            QRegularExpressionMatchIterator it = pattern.globalMatch(part);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                matched = true;
                if (ViewAs == hsNone)
                    return true;
                const QStringView whole = m.capturedView(0);
                qsizetype lead = 0;
                while (lead < whole.size() && IsBlank(whole[lead]))
                    ++lead;
                qsizetype end = whole.size();
                while (end > lead && IsBlank(whole[end - 1]))
                    --end;
                // Text of blanks alone (or of nothing) would be a field nobody sees or clicks.
                if (end == lead)
                    continue;
                const int col = static_cast<int>(m.capturedStart(0) + lead) + c1;
                const int len = static_cast<int>(end - lead);

                auto field = std::make_unique<TMadeHotSpotField>();
                field->SetRow(row);
                field->SetCol(col);
                field->SetLen(len);
                field->SetData(QStringToBytes(whole.mid(lead, len).toString()));
                const TOrvField* host = Fields.FindFieldAtXY(row, col);
                field->SetEab(host ? host->Eab() : 0);
                field->SetViewAs(ViewAs);
                field->SetForeground(Color);
                field->SetBackground(Background);
                field->SetActionData(SubstituteMatch(ActionFieldData, m));
                TOrvHotSpotField* made = field.get();
                Fields.Add(field.release());
                if (owner)
                    owner->GetHotSpotFields().Add(made);
            }
        } catch (...) {
            // A row that fails yields no field; the next row is searched all the same.
        }
    }
    return matched;
}

const TPropertyList& TOrvHotSpot::Properties() const
{
    using H = TOrvHotSpot;
    static const TPropertyList list = TPublished<H>()
                                          .Boolean("Active", &H::Active)
                                          .String("Description", &H::Description)
                                          .Integer("StartRow", &H::StartRow)
                                          .Integer("StartCol", &H::StartCol)
                                          .Integer("EndRow", &H::EndRow)
                                          .Integer("EndCol", &H::EndCol)
                                          .Enumeration("ViewAs", { "hsNone", "hsPlain", "hsLink", "hsButton" }, &H::ViewAs)
                                          .String("ActionFieldData", &H::ActionFieldData)
                                          .String("Pattern", &H::Pattern)
                                          .Integer("Color", &H::Color)
                                          .Integer("Background", &H::Background)
                                          .String("Id", &H::GetId, &H::SetId);
    return list;
}

// ---- TOrvHotSpotItems ---------------------------------------------------------------------

void TOrvHotSpotItems::CopyDefaults(TOrvHotSpot& Item) const
{
    if (!FOwner)
        return;
    Item.StartRow = FOwner->StartRow();
    Item.StartCol = FOwner->StartCol();
    Item.EndRow = FOwner->EndRow();
    Item.EndCol = FOwner->EndCol();
    Item.ViewAs = FOwner->ViewAs();
}

TOrvHotSpot* TOrvHotSpotItems::Add()
{
    TOrvHotSpot* item = TCollectionOf::Add();
    CopyDefaults(*item);
    return item;
}

TOrvHotSpot* TOrvHotSpotItems::Insert(int Index)
{
    TOrvHotSpot* item = TCollectionOf::Insert(Index);
    CopyDefaults(*item);
    return item;
}

void TOrvHotSpotItems::Assign(const TOrvHotSpotItems& Source)
{
    if (&Source == this)
        return;
    Clear();
    for (int i = 0; i < Source.Count(); ++i)
        TCollectionOf::Add()->Assign(*Source.Items(i));
}

bool TOrvHotSpotItems::Match(const TOrvHotSpotLines& Lines, THostFields& Fields)
{
    bool matched = false;
    for (int i = 0; i < Count(); ++i)
        matched = Items(i)->Match(Lines, Fields) || matched;
    return matched;
}

// ---- TOrvHotSpots -------------------------------------------------------------------------

TOrvHotSpots::TOrvHotSpots(TComponent* AOwner) : TQtComponent<QObject>(AOwner), FItems(this)
{
    FSubKey = std::string(metaObject()->className()).substr(1);
}

TOrvHotSpots::~TOrvHotSpots()
{
    Destroying();
    // The made fields belong to the screen lists that took them.
    FHotSpotFields.Clear();
}

void TOrvHotSpots::Execute(THostFields& Fields)
{
    FHotSpotFields.Clear();

    // Rows and columns come from hosts, trace files and the trace protocol: only the grid's
    // cells are screen text, and nothing past its last column is ever searched.
    std::vector<std::string> rows;
    for (int i = 0; i < Fields.Count(); ++i) {
        const TOrvField* f = Fields.Items(i);
        const int row = f->Row();
        const int col = f->Col();
        if (row < 1 || row > MaxRows || col < 1 || col > MaxCols)
            continue;
        if (static_cast<int>(rows.size()) < row)
            rows.resize(static_cast<size_t>(row));
        std::string& line = rows[static_cast<size_t>(row - 1)];
        if (static_cast<int>(line.size()) >= MaxCols)
            continue;
        if (const int gap = col - static_cast<int>(line.size()) - 1; gap > 0)
            line.append(static_cast<size_t>(gap), ' ');
        // A hidden field (a password) must not become visible hotspot text.
        const TORVFieldAttribute attr = f->Attr();
        if (attr.Contains(attInvisible) || attr.Contains(attNonDisplay))
            line.append(f->Data().size(), ' ');
        else
            line += f->Data();
        if (static_cast<int>(line.size()) > MaxCols)
            line.resize(static_cast<size_t>(MaxCols));
    }

    TOrvHotSpotLines lines;
    lines.reserve(rows.size());
    for (const std::string& r : rows)
        lines.push_back(BytesToQString(r));
    FItems.Match(lines, Fields);
}

void TOrvHotSpots::SetHotSpotName(const std::string& Value) { SetName(Value, Value); }

void TOrvHotSpots::SetName(const std::string& Profile, const std::string& File)
{
    if (File.empty()) {
        FStartRow = FStartCol = FEndRow = FEndCol = 0;
        FViewAs = hsNone;
        return;
    }
    // A form being read brings its hotspots in Items.
    if (IsLoading())
        return;
    FItems.Clear();
    if (!Profile.empty()) {
        try {
            ReadProfile(Profile);
            return;
        } catch (...) {
            // No such profile (or no store): the name is a file's.
        }
    }
    LoadFromFile(File);
}

QString TOrvHotSpots::HotSpotNameText() const
{
    return FNameIsFile ? BytesToFileName(FHotSpotName) : BytesToQString(FHotSpotName);
}

void TOrvHotSpots::SetHotSpotNameText(const QString& Value)
{
    const TProfileOrFile name = ProfileOrFile(Value);
    SetName(name.Profile, name.File);
}

void TOrvHotSpots::SetViewAsValue(int Value)
{
    if (Value >= hsNone && Value <= hsButton)
        FViewAs = static_cast<TOrvHotSpotViewAs>(Value);
}

void TOrvHotSpots::SetOrvProfiles(TOrvProfiles* Store)
{
    if (IsDestroying())
        return;
    FOrvProfiles = Store;
    if (!Store)
        return;
    // A store that names no current hotspot profile has nothing to read.
    const std::string current = Store->GetCurrent(FSubKey);
    if (!current.empty() && current != FHotSpotName)
        ReadProfile(current);
}

void TOrvHotSpots::SaveToStream(TStream& Stream) const
{
    {
        TWriter w(Stream, RecordBufSize);
        w.WriteInteger(RecordVersion);
        w.WriteInteger(FStartRow);
        w.WriteInteger(FStartCol);
        w.WriteInteger(FEndRow);
        w.WriteInteger(FEndCol);
        w.WriteInteger(static_cast<int32_t>(FViewAs));
        w.WriteString(FHotSpotName);
    }
    TWriter w(Stream, RecordBufSize);
    w.WriteInteger(ListVersion);
    w.WriteInteger(FItems.Count());
    w.WriteListBegin();
    for (int i = 0; i < FItems.Count(); ++i) {
        const TOrvHotSpot& h = *FItems.Items(i);
        w.WriteBoolean(h.Active);
        w.WriteInteger(h.StartRow);
        w.WriteInteger(h.StartCol);
        w.WriteInteger(h.EndRow);
        w.WriteInteger(h.EndCol);
        w.WriteInteger(static_cast<int32_t>(h.ViewAs));
        w.WriteString(h.ActionFieldData);
        w.WriteString(h.Pattern);
        w.WriteString(h.Description);
        w.WriteInteger(h.Background);
        w.WriteInteger(h.Color);
        w.WriteString(h.GetId());
    }
    w.WriteListEnd();
}

void TOrvHotSpots::LoadFromStream(TStream& Stream)
{
    // Everything is read before anything is taken, so a damaged record changes nothing.
    TReader r(Stream, RecordBufSize);
    r.ReadInteger(); // the record's version: every version reads alike
    const int startRow = r.ReadInteger();
    const int startCol = r.ReadInteger();
    const int endRow = r.ReadInteger();
    const int endCol = r.ReadInteger();
    const int viewAs = ReadViewAs(r);
    std::string name = r.ReadString();
    r.ReadInteger(); // the list's version
    const int count = r.ReadInteger();
    r.ReadListBegin();
    TOrvHotSpotItems read;
    for (int i = 0; i < count; ++i) {
        TOrvHotSpot& h = *read.Add();
        h.Active = r.ReadBoolean();
        h.StartRow = r.ReadInteger();
        h.StartCol = r.ReadInteger();
        h.EndRow = r.ReadInteger();
        h.EndCol = r.ReadInteger();
        h.ViewAs = static_cast<TOrvHotSpotViewAs>(ReadViewAs(r));
        h.ActionFieldData = r.ReadString();
        h.Pattern = r.ReadString();
        h.Description = r.ReadString();
        h.Background = r.ReadInteger();
        h.Color = r.ReadInteger();
        const std::string id = r.ReadString();
        if (!ParseGuid(id))
            throw EReadError("Invalid property value");
        h.SetId(id);
    }
    r.ReadListEnd();

    FStartRow = startRow;
    FStartCol = startCol;
    FEndRow = endRow;
    FEndCol = endCol;
    FViewAs = static_cast<TOrvHotSpotViewAs>(viewAs);
    FHotSpotName = std::move(name);
    FNameIsFile = false;
    FItems.Clear();
    for (int i = 0; i < read.Count(); ++i)
        FItems.Add()->Assign(*read.Items(i));
}

void TOrvHotSpots::SaveToFile(const std::string& FileName) const
{
    TMemoryStream stream;
    SaveToStream(stream);
    SaveFileAtomically(FileName, stream.Bytes());
}

void TOrvHotSpots::LoadFromFile(const std::string& FileName)
{
    if (!IsDesigning() && !FileName.empty() && QFileInfo(BytesToFileName(FileName)).isFile()) {
        TMemoryStream stream(LoadFileBytes(FileName));
        LoadFromStream(stream);
    }
    FHotSpotName = FileName;
    FNameIsFile = true;
}

void TOrvHotSpots::ReadProfile(const std::string& Name)
{
    if (!FOrvProfiles)
        throw Exception("Property OrvProfiles is empty!");
    if (!IsDesigning()) {
        TMemoryStream stream;
        FOrvProfiles->Read(FSubKey, Name, stream);
        stream.SetPosition(0);
        LoadFromStream(stream);
    }
    FHotSpotName = Name;
    FNameIsFile = false;
}

void TOrvHotSpots::WriteProfile(const std::string& Name)
{
    if (!FOrvProfiles || IsDesigning())
        return;
    TMemoryStream stream;
    SaveToStream(stream);
    FOrvProfiles->Write(FSubKey, Name, stream);
}

void TOrvHotSpots::ShowEditor(QWidget* Parent)
{
    if (!Parent) {
        TOrvHotSpotsDlg dialog(*this);
        dialog.Edit();
        return;
    }
    // Embedded, the editor belongs to Parent and goes with it.
    (new TOrvHotSpotsDlg(*this))->Edit(Parent);
}
