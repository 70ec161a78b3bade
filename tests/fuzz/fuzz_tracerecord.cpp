// Feeds arbitrary bytes to the readers of the trace protocol: a trace record, the
// session-list frame and a client's session choice. What a reader accepts must write
// and read again to the same values.

#include "uOrvTraceRecord.h"

#include <cstdlib>
#include <string>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

void Record(std::string_view data)
{
    const std::optional<TTraceRecord> r = ReadTraceRecord(data);
    if (!r || (r->ValueType != TTraceValue::vtString && r->ValueType != TTraceValue::vtByteArray))
        return;
    const TTraceValue value = r->ValueType == TTraceValue::vtString ? TTraceValue(r->Payload) : TTraceValue::Bytes(r->Payload);
    const std::optional<std::string> bytes = WriteTraceRecord(*r, value);
    Check(bytes.has_value());
    const std::optional<TTraceRecord> back = ReadTraceRecord(*bytes);
    Check(back && back->Stamp == r->Stamp && back->Level == r->Level && back->SessionName == r->SessionName &&
          back->ThreadId == r->ThreadId && back->Kind == r->Kind && back->ValueType == r->ValueType &&
          back->Payload == r->Payload);
}

void SessionList(std::string_view data)
{
    const auto list = ReadTraceSessionList(data);
    if (!list)
        return;
    const auto back = ReadTraceSessionList(WriteTraceSessionList(*list));
    Check(back && back->size() == list->size());
    for (size_t i = 0; i < list->size(); ++i)
        Check((*back)[i].Name == (*list)[i].Name && (*back)[i].Start == (*list)[i].Start && (*back)[i].End == (*list)[i].End);
}

void Choice(std::string_view data)
{
    const std::string_view received = data.substr(0, 256);
    const std::string name = TraceSessionChoice(received);
    Check(name.size() <= received.size() && name.find('\0') == std::string::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0)
        return 0;
    const std::string_view data(reinterpret_cast<const char*>(Data) + 1, Size - 1);
    switch (Data[0] % 3) {
    case 0: Record(data); break;
    case 1: SessionList(data); break;
    default: Choice(data); break;
    }
    return 0;
}
