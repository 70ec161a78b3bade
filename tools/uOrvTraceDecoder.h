#pragma once
// The trace viewer's core, free of widgets: trace records in, an events tree, the events
// and screens lists and the screens to show out. A viewer window mirrors it through
// TTraceSink; the remote trace client reuses it. Also here: the temporary spool of the
// records processed, the reading of spool files ("*.twt") and the checks a field list
// from a file or a socket passes before a screen control uses it.

#include "uOrvFields.h"
#include "uOrvTraceRecord.h"

#include <QTemporaryFile>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace traceframe {

// The largest record a spool file entry or a remote frame may hold. A 27x132 screen's
// field list is far below it; anything beyond is taken as damage.
constexpr uint32_t MaxTraceRecord = 16u * 1024 * 1024;

// An entry of the nesting stack: the kind that opened it, its text and its tree node.
struct TTraceNode {
    int Kind = 0;
    std::string Text;
    int Node = -1;
};

// What a node, an events-list item or a screens-list item carries: the record kind and
// its data (the text, or a field-list stream).
struct TTraceData {
    int Kind = 0;
    std::shared_ptr<const std::string> Data;
};

struct TTraceTreeItem {
    int Parent = -1; // -1: a top-level node
    int Kind = 0;
    std::string Text;
    TTraceData Data;
};

// A line of the events list or of the screens list.
struct TTraceListItem {
    int Image = 0;
    std::string Text;
    std::string Time;  // "hh:mm:ss,nnn ms."
    std::string Delta; // "%3d ms.": time since the record before, or the row before (ElapsedFromPreviousRow)
    int Node = -1;
    TTraceData Data;
};

// Told of every change, in order, on the thread that processes the records.
class TTraceSink {
public:
    virtual ~TTraceSink() = default;
    virtual void Cleared() {}
    virtual void NodeAdded(int /*Node*/) {}
    virtual void NodeChanged(int /*Node*/) {} // renamed or its data replaced
    virtual void NodeSelected(int /*Node*/) {}
    virtual void EventAdded(const TTraceListItem&) {}
    virtual void ScreenAdded(const TTraceListItem&) {}
    // A field-list stream to show on the emulator.
    virtual void ScreenShown(const std::string& /*FieldList*/) {}
    // Records were processed since the last clear (Save and Clear have something to act on).
    virtual void SpoolChanged(bool /*HasRecords*/) {}
};

// Time columns: the record's time of day and the milliseconds since the previous record.
std::string TraceTimeText(const TTraceStamp& Stamp);
std::string TraceDeltaText(const TTraceStamp& Previous, const TTraceStamp& Current);

// A field list from a trace, checked: nullopt when the stream does not read or its row and
// column counts are out of range; fields starting outside the grid are dropped and those
// running past its end cut.
std::unique_ptr<THostFields> LoadTraceScreen(std::string_view FieldList);

// Joins the fields a screen sent (Sent) into the screen they were sent from (Screen): the
// longer list is the base and every field of the other must start where a base field
// starts, else false and nothing changes. Unless OnlyCheck, the other list's modified
// fields mark their base fields as sent (Template 1) and give them attributes and data;
// the base takes the other list's cursor. Joined names the base.
bool JoinScreens(THostFields& Screen, THostFields& Sent, bool OnlyCheck, THostFields** Joined = nullptr);

class TTraceDecoder {
public:
    explicit TTraceDecoder(TTraceSink* Sink = nullptr) : FSink(Sink) {}
    TTraceDecoder(const TTraceDecoder&) = delete;
    TTraceDecoder& operator=(const TTraceDecoder&) = delete;

    // One record; false when it did not read (it is dropped, yet spooled).
    bool Process(std::string_view Record);
    // Everything shown, the spool, the times and the stack removed.
    void ClearTrace();
    // Clears, then processes the entries of a spool file up to the first incomplete one
    // or one over the cap. The number of entries read; -1 when the file does not open.
    int OpenTraceFile(const std::string& FileName);
    // The records the spool keeps written to FileName through a temporary file beside it,
    // so a failure raises and leaves a file already there as it was. Raises as well when
    // the spool keeps nothing. The number of records written.
    int SaveSpool(const std::string& FileName);
    bool HasSpool() const { return FSpool != nullptr; }
    // Records processed since the last clear, and how many the spool keeps: the first ones.
    // A record it cannot write (a full temporary folder) ends the spooling until the next
    // clear, since the records after a gap would read under the wrong nodes.
    int Records() const { return FRecords; }
    int SpooledRecords() const { return FSpooled; }
    // Why the spool stopped keeping records; empty while it keeps them all.
    const std::string& SpoolError() const { return FSpoolError; }
    // The spool file's path, empty while there is none.
    std::string SpoolFileName() const { return FSpool ? FSpool->fileName().toStdString() : std::string(); }

    void Push(int Kind, const std::string& Text, int Node);
    void Pop(int Kind, std::string Text, bool Rename);
    void PopAll() { FStack.clear(); }
    const TTraceNode* PeekNode() const { return FStack.empty() ? nullptr : &FStack.back(); }

    const std::vector<TTraceTreeItem>& Items() const { return FItems; }
    const std::vector<TTraceListItem>& Events() const { return FEvents; }
    // The screens listed (those OnFilterScreen let through when they came).
    const std::vector<TTraceListItem>& Screens() const { return FScreens; }
    // The screens list made again from every screen received, through OnFilterScreen as it
    // is now; the sink hears of each screen listed.
    void ShowScreens();
    int Selected() const { return FSelected; }
    const std::string& LastScreen() const { return FLastScreen; }
    // The tree as text, two spaces of indent a level.
    std::string TreeText() const;

    // How ends close open nodes. AidClosesConnection: an AID also closes an open connection
    // node (the AID and what follows then sit at the top level). RenameToEndText: an end
    // record without comma still renames its node to its text, unless that text is empty.
    bool AidClosesConnection = false;
    bool RenameToEndText = false;
    // How the lists' Elapsed column counts. false: from the record before. true: from the
    // row before in either list, a screen's row going in before its event row, which
    // therefore shows 0 ms.
    bool ElapsedFromPreviousRow = false;

    // Filters the screens list (false: not listed) and hears of each listed screen.
    std::function<bool(const TTraceData&)> OnFilterScreen;
    std::function<void(const TTraceData&)> OnScreenAdded;

private:
    int ShowItem(int Kind, const std::string& Text, std::shared_ptr<const std::string> Data, int Parent);
    void AddEvent(const TTraceListItem& Item);
    // True when the screen was listed.
    bool AddScreen(const TTraceListItem& Item);
    void Spool(std::string_view Record);
    int OpenNode() const { return FStack.empty() ? -1 : FStack.back().Node; }

    TTraceSink* FSink;
    std::vector<TTraceTreeItem> FItems;
    std::vector<TTraceNode> FStack;
    std::vector<TTraceListItem> FEvents;
    std::vector<TTraceListItem> FScreens;
    std::vector<TTraceListItem> FAllScreens;
    int FSelected = -1;
    std::string FLastScreen;
    TTraceStamp FCurrent;
    TTraceStamp FPrevious;
    std::optional<TTraceStamp> FPreviousRow;
    std::unique_ptr<QTemporaryFile> FSpool;
    int FRecords = 0;
    int FSpooled = 0;
    int64_t FSpoolSize = 0; // bytes of the entries kept
    std::string FSpoolError;
};

// The entries of a spool file in order, each handed to Entry; stops at an entry that
// passes the end of the file or the cap. The count; -1 when the file does not open.
int ReadTraceFile(const std::string& FileName, const std::function<void(std::string_view)>& Entry);

} // namespace traceframe
