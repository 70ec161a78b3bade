// Feeds arbitrary bytes to the hotspot component: a hotspot record, then a field-list
// stream (what trace files and the trace protocol carry) that Execute matches. The input
// is a 2-byte little-endian record length, the record, and the field list. When the record
// does not load, a fixed set of hotspots runs instead. Every made field must lie inside
// the searched columns of a grid row and hold exactly its length of text.
//
// The seeds join tests/fixtures/hotspots/twohotspots.tnh with the screen seeds of the
// screen control's fuzz target (tests/fixtures/fuzz/screenfields).

#include "uOrvHotSpots.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void FixedHotSpots(TOrvHotSpots& Spots)
{
    Spots.Items().Clear();
    const struct {
        const char* Pattern;
        TOrvHotSpotViewAs ViewAs;
        int StartRow, StartCol, EndRow, EndCol;
    } spots[] = {
        { "PF ?(\\d+)", hsButton, 0, 0, 0, 0 },
        { "x*", hsLink, -1, -1, -1, -1 },
        { "\\s+\\S+\\s+", hsPlain, 50, 200, 2, 300 },
        { "^.", hsLink, 43, 131, 0, 0 },
        { "(", hsButton, 1, 1, 1, 1 },
        { ".{2,}$", hsNone, 0, 0, 0, 0 },
    };
    for (const auto& s : spots) {
        TOrvHotSpot& h = *Spots.Items().Add();
        h.Pattern = s.Pattern;
        h.ViewAs = s.ViewAs;
        h.StartRow = s.StartRow;
        h.StartCol = s.StartCol;
        h.EndRow = s.EndRow;
        h.EndCol = s.EndCol;
        h.ActionFieldData = "{PF$1}$0$&$99$";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t recordSize = std::min<size_t>(data[0] | (data[1] << 8), size - 2);
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    TOrvHotSpots spots;
    TMemoryStream record(bytes.substr(2, recordSize));
    try {
        spots.LoadFromStream(record);
    } catch (const std::exception&) {
        FixedHotSpots(spots);
    }

    THostFields list;
    TMemoryStream screen(bytes.substr(2 + recordSize));
    try {
        list.LoadFromStream(screen, FieldClassOf<TOrvField>);
    } catch (const std::exception&) {
        // The records read before the damage still make a screen.
    }
    const int hostCount = list.Count();
    spots.Execute(list);

    if (spots.GetHotSpotFields().Count() != list.Count() - hostCount)
        std::abort();
    for (int i = hostCount; i < list.Count(); ++i) {
        const auto* f = dynamic_cast<const TOrvHotSpotField*>(list.Items(i));
        if (!f || spots.GetHotSpotFields().Items(i - hostCount) != f)
            std::abort();
        if (f->Row() < 1 || f->Row() > TOrvHotSpots::MaxRows || f->Col() < 1 || f->Len() < 1
            || f->Col() + f->Len() - 1 > TOrvHotSpots::LastCol || static_cast<int>(f->Data().size()) != f->Len())
            std::abort();
    }
    return 0;
}
