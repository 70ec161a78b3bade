#include "uOrvTraceDecoder.h"

#include "ByteString.h"
#include "CLocale.h"
#include "Exception.h"
#include "Stream.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

namespace traceframe {

namespace {

bool IsTextType(int Type)
{
    return (Type >= 2 && Type <= 8) || Type == 11 || Type == 17 || Type == 256;
}

std::string LengthPrefix(size_t Size)
{
    const auto n = static_cast<uint32_t>(Size);
    return {char(n & 0xFF), char(n >> 8 & 0xFF), char(n >> 16 & 0xFF), char(n >> 24 & 0xFF)};
}

std::shared_ptr<const std::string> Shared(std::string Bytes)
{
    return std::make_shared<const std::string>(std::move(Bytes));
}

std::string StreamOf(const THostFields& Fields)
{
    TMemoryStream s;
    Fields.SaveToStream(s, false);
    return s.Bytes();
}

} // namespace

std::string TraceTimeText(const TTraceStamp& Stamp)
{
    const int ms = std::clamp(Stamp.Time, 0, 86399999);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d,%.3d ms.", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return buf;
}

std::string TraceDeltaText(const TTraceStamp& Previous, const TTraceStamp& Current)
{
    int64_t delta = 0;
    if (Previous.Date != 0 || Previous.Time != 0)
        delta = (int64_t(Current.Date) - Previous.Date) * 86400000 + (int64_t(Current.Time) - Previous.Time);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%3lld ms.", static_cast<long long>(delta));
    return buf;
}

std::unique_ptr<THostFields> LoadTraceScreen(std::string_view FieldList)
{
    auto fields = std::make_unique<THostFields>();
    try {
        TMemoryStream s(FieldList);
        fields->LoadFromStream(s, FieldClassOf<THostBasicField>);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (fields->Rows > THostFieldGrid::MaxRows || fields->Cols > THostFieldGrid::MaxCols)
        return nullptr;
    const int rows = fields->Rows ? fields->Rows : 24;
    const int cols = fields->Cols ? fields->Cols : 80;
    for (int i = fields->Count() - 1; i >= 0; --i) {
        TOrvField* f = fields->Items(i);
        if (f->Row() < 1 || f->Row() > rows || f->Col() < 1 || f->Col() > cols || f->Len() < 0) {
            fields->Delete(i);
            delete f;
            continue;
        }
        const int room = rows * cols - ((f->Row() - 1) * cols + f->Col() - 1);
        if (f->Len() > room) {
            f->SetLen(room);
            f->SetRawData(f->Data());
        }
    }
    if (fields->CursorPos < 0 || fields->CursorPos >= rows * cols)
        fields->CursorPos = 0;
    return fields;
}

bool JoinScreens(THostFields& Screen, THostFields& Sent, bool OnlyCheck, THostFields** Joined)
{
    THostFields& base = Sent.Count() > Screen.Count() ? Sent : Screen;
    THostFields& other = &base == &Screen ? Sent : Screen;
    std::vector<TOrvField*> matches;
    for (int i = 0; i < other.Count(); ++i) {
        TOrvField* f = other.Items(i);
        TOrvField* b = nullptr;
        for (int j = 0; j < base.Count() && !b; ++j)
            if (base.Items(j)->Row() == f->Row() && base.Items(j)->Col() == f->Col())
                b = base.Items(j);
        if (!b)
            return false;
        matches.push_back(b);
    }
    if (Joined)
        *Joined = &base;
    if (OnlyCheck)
        return true;
    for (int i = 0; i < other.Count(); ++i) {
        TOrvField* f = other.Items(i);
        if (!f->Modified())
            continue;
        TOrvField* b = matches[size_t(i)];
        b->SetTemplate(1);
        b->SetAttr(f->Attr());
        b->SetEab(f->Eab());
        b->SetRawData(f->Data());
    }
    base.CursorPos = other.CursorPos;
    return true;
}

// ---- the decoder ----------------------------------------------------------------------------

void TTraceDecoder::ClearTrace()
{
    FSpool.reset(); // closed and deleted
    const bool had = FRecords > 0;
    FRecords = FSpooled = 0;
    FSpoolSize = 0;
    FSpoolError.clear();
    if (had && FSink)
        FSink->SpoolChanged(false);
    FItems.clear();
    FStack.clear();
    FEvents.clear();
    FScreens.clear();
    FAllScreens.clear();
    FSelected = -1;
    FLastScreen.clear();
    FCurrent = FPrevious = {};
    FPreviousRow.reset();
    if (FSink)
        FSink->Cleared();
}

void TTraceDecoder::Spool(std::string_view Record)
{
    if (FRecords++ == 0 && FSink)
        FSink->SpoolChanged(true);
    if (!FSpoolError.empty())
        return;
    if (!FSpool) {
        auto file = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/TWTXXXXXX"));
        if (!file->open()) {
            FSpoolError = file->errorString().toStdString();
            return;
        }
        FSpool = std::move(file);
    }
    const std::string prefix = LengthPrefix(Record.size());
    const auto size = qint64(Record.size());
    if (FSpool->write(prefix.data(), 4) != 4 || FSpool->write(Record.data(), size) != size || !FSpool->flush()) {
        FSpoolError = FSpool->errorString().toStdString();
        if (FSpoolError.empty())
            FSpoolError = "Unknown error";
        return;
    }
    FSpoolSize += 4 + size;
    ++FSpooled;
}

int TTraceDecoder::SaveSpool(const std::string& FileName)
{
    if (FSpooled == 0)
        throw Exception("There is no trace to save.");
    TFileStream spool(SpoolFileName(), fmOpenRead | fmShareDenyNone);
    if (spool.Size() < FSpoolSize)
        throw Exception("The trace's temporary copy " + SpoolFileName() + " was cut short.");
    // Copied piece by piece, since a long trace need not fit in memory; only the entries
    // kept, as a record cut by a failed write may follow them.
    TReplacingFileStream saved(FileName, 0600);
    try {
        errno = 0;
        saved.CopyFrom(spool, FSpoolSize);
    } catch (const EWriteError&) {
        throw EWriteError("Cannot write file \"" + FileName + "\". " + SystemErrorText(errno ? errno : EIO));
    }
    saved.Commit();
    return FSpooled;
}

void TTraceDecoder::Push(int Kind, const std::string& Text, int Node) { FStack.push_back({Kind, Text, Node}); }

void TTraceDecoder::Pop(int Kind, std::string Text, bool Rename)
{
    auto rename = [this](int Node, const std::string& NewText) {
        if (Node < 0 || Node >= int(FItems.size()))
            return;
        FItems[size_t(Node)].Text = NewText;
        if (FSink)
            FSink->NodeChanged(Node);
    };
    while (!FStack.empty()) {
        TTraceNode& top = FStack.back();
        const bool pairs = (top.Kind == ttStartMethod && Kind == ttEndMethod)
            || (top.Kind == ttStartPage && Kind == ttEndPage)
            // An AID closes the AID before it; the connection stays open for the next one.
            || (top.Kind == ttSendAid && (Kind == ttSendAid || Kind == ttDisconnected))
            || (top.Kind == ttConnected && (Kind == ttDisconnected || (AidClosesConnection && Kind == ttSendAid)));
        if (pairs) {
            const size_t comma = Text.find(',');
            if (Rename && comma != std::string::npos) {
                if (top.Text.size() >= comma &&
                    SameText(std::string_view(Text).substr(0, comma), std::string_view(top.Text).substr(0, comma)))
                    Text = top.Text + Text.substr(comma);
                rename(top.Node, Text);
            } else if (Rename && RenameToEndText && !Text.empty()) {
                rename(top.Node, Text);
            }
            FStack.pop_back();
            return;
        }
        if (top.Kind == ttSendAid && Kind == ttEndMethod) {
            if (Rename && !(RenameToEndText && Text.empty()))
                rename(top.Node, Text);
            FStack.pop_back();
            continue;
        }
        return;
    }
}

int TTraceDecoder::ShowItem(int Kind, const std::string& Text, std::shared_ptr<const std::string> Data, int Parent)
{
    const int node = int(FItems.size());
    FItems.push_back({Parent, Kind, Text, {Kind, Data}});
    if (FSink)
        FSink->NodeAdded(node);
    if (Parent < 0) {
        FSelected = node;
        if (FSink)
            FSink->NodeSelected(node);
    }
    if (Kind != ttEvent && Kind != ttFieldsReceived && Kind != ttSendingFields)
        return node;
    TTraceListItem item{Kind, Text, TraceTimeText(FCurrent), {}, node, {Kind, Data}};
    TTraceListItem screen = item;
    screen.Image = 9;
    if (!ElapsedFromPreviousRow) {
        item.Delta = screen.Delta = TraceDeltaText(FPrevious, FCurrent);
        AddEvent(item);
        if (Kind == ttFieldsReceived) {
            FAllScreens.push_back(screen);
            AddScreen(screen);
        }
        return node;
    }
    // The screen's elapsed time is kept as it came, listed or not, so that listing it again
    // shows the same.
    auto sinceRow = [this] { return TraceDeltaText(FPreviousRow.value_or(FCurrent), FCurrent); };
    if (Kind == ttFieldsReceived) {
        screen.Delta = sinceRow();
        FAllScreens.push_back(screen);
        if (AddScreen(screen))
            FPreviousRow = FCurrent;
    }
    item.Delta = sinceRow();
    FPreviousRow = FCurrent;
    AddEvent(item);
    return node;
}

void TTraceDecoder::AddEvent(const TTraceListItem& Item)
{
    FEvents.push_back(Item);
    if (FSink)
        FSink->EventAdded(Item);
}

bool TTraceDecoder::AddScreen(const TTraceListItem& Item)
{
    if (OnFilterScreen && !OnFilterScreen(Item.Data))
        return false;
    FScreens.push_back(Item);
    if (FSink)
        FSink->ScreenAdded(Item);
    if (OnScreenAdded)
        OnScreenAdded(Item.Data);
    return true;
}

void TTraceDecoder::ShowScreens()
{
    FScreens.clear();
    for (const TTraceListItem& item : FAllScreens)
        AddScreen(item);
}

bool TTraceDecoder::Process(std::string_view Record)
{
    FPrevious = FCurrent;
    Spool(Record);
    const std::optional<TTraceRecord> rec = ReadTraceRecord(Record);
    if (!rec)
        return false;
    FCurrent = rec->Stamp;

    std::string text;
    std::shared_ptr<const std::string> screen;
    if (rec->ValueType == TTraceValue::vtByteArray) {
        text = "(Binary Data)";
        screen = Shared(rec->Payload);
        if (FSink)
            FSink->ScreenShown(*screen);
    } else if (IsTextType(rec->ValueType)) {
        text = rec->Payload;
    } else {
        char buf[48];
        std::snprintf(buf, sizeof buf, "Unknown data type: %d", rec->ValueType);
        text = buf;
    }

    auto select = [this](int Node) {
        FSelected = Node;
        if (FSink)
            FSink->NodeSelected(Node);
    };
    switch (rec->Kind) {
    case ttError:
    case ttInfo:
        ShowItem(rec->Kind, text, Shared(text), OpenNode());
        break;
    case ttStartPage:
        Push(rec->Kind, text, ShowItem(rec->Kind, text, nullptr, -1));
        break;
    case ttEndPage:
        PopAll();
        break;
    case ttStartMethod:
        Push(rec->Kind, text, ShowItem(rec->Kind, text, nullptr, OpenNode()));
        break;
    case ttEndMethod:
        Pop(rec->Kind, text, true);
        break;
    case ttSetProperty:
    case ttSetVariable:
        ShowItem(rec->Kind, text, nullptr, OpenNode());
        break;
    case ttEvent:
        // The screen record that follows stands for it.
        if (text != "OnScreenChange")
            ShowItem(rec->Kind, text, nullptr, OpenNode());
        break;
    case ttFieldsReceived: {
        auto data = screen ? screen : Shared(text);
        if (screen)
            FLastScreen = *screen;
        select(ShowItem(rec->Kind, "OnScreenChange", data, OpenNode()));
        break;
    }
    case ttSendingFields: {
        auto data = screen ? screen : Shared(text);
        if (screen && !FLastScreen.empty()) {
            auto last = LoadTraceScreen(FLastScreen);
            auto sent = LoadTraceScreen(*screen);
            THostFields* joined = nullptr;
            if (last && sent && JoinScreens(*last, *sent, false, &joined)) {
                data = Shared(StreamOf(*joined));
                if (FSink)
                    FSink->ScreenShown(*data);
            }
        }
        select(ShowItem(rec->Kind, "OnSendAid", data, OpenNode()));
        break;
    }
    case ttConnected:
        Push(rec->Kind, text, ShowItem(rec->Kind, text, nullptr, -1));
        break;
    case ttSendAid:
        Pop(rec->Kind, text, false);
        Push(rec->Kind, text, ShowItem(rec->Kind, text, nullptr, OpenNode()));
        break;
    default:
        break;
    }
    return true;
}

std::string TTraceDecoder::TreeText() const
{
    std::string out;
    std::function<void(int, int)> walk = [&](int Parent, int Depth) {
        for (size_t i = 0; i < FItems.size(); ++i)
            if (FItems[i].Parent == Parent) {
                out += std::string(size_t(Depth) * 2, ' ') + FItems[i].Text + '\n';
                walk(int(i), Depth + 1);
            }
    };
    walk(-1, 0);
    return out;
}

int TTraceDecoder::OpenTraceFile(const std::string& FileName)
{
    ClearTrace();
    return ReadTraceFile(FileName, [this](std::string_view Record) { Process(Record); });
}

int ReadTraceFile(const std::string& FileName, const std::function<void(std::string_view)>& Entry)
{
    std::ifstream in(FileName, std::ios::binary);
    if (!in)
        return -1;
    in.seekg(0, std::ios::end);
    const int64_t size = in.tellg();
    in.seekg(0);
    int64_t at = 0;
    int count = 0;
    std::string record;
    while (size - at >= 4) {
        unsigned char len[4];
        if (!in.read(reinterpret_cast<char*>(len), 4))
            break;
        const uint32_t n = uint32_t(len[0]) | uint32_t(len[1]) << 8 | uint32_t(len[2]) << 16 | uint32_t(len[3]) << 24;
        // Checked before anything is allocated: a damaged length must not cost memory.
        if (n > MaxTraceRecord || int64_t(n) > size - at - 4)
            break;
        record.resize(n);
        if (n && !in.read(record.data(), n))
            break;
        at += 4 + int64_t(n);
        ++count;
        Entry(record);
    }
    return count;
}

} // namespace traceframe
