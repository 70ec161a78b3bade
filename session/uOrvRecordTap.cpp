#include "uOrvRecordTap.h"

#include "Exception.h"
#include "OwnerFreed.h"
#include "uOrvComApi.h"

int TOrvRecordTap::Subscribe(THandler Handler)
{
    std::lock_guard<std::mutex> g(FLock);
    const int id = ++FNext;
    FEntries.push_back({id, std::make_shared<const THandler>(std::move(Handler))});
    return id;
}

void TOrvRecordTap::Unsubscribe(int Id)
{
    std::lock_guard<std::mutex> g(FLock);
    std::erase_if(FEntries, [Id](const TEntry& e) { return e.Id == Id; });
}

bool TOrvRecordTap::Empty() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FEntries.empty();
}

void TOrvRecordTap::Publish(const TOrvRecord& Record) const
{
    // The walk runs over a copy, so a subscriber may come or go from inside a call.
    std::vector<TEntry> entries;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FEntries.empty())
            return;
        entries = FEntries;
    }
    for (const TEntry& e : entries) {
        try {
            (*e.Handler)(Record);
        } catch (const EOwnerFreed&) {
            throw;
        } catch (...) {
            MsgLog(1, "Record tap subscriber failed: " + ExceptionMessage(std::current_exception()));
        }
    }
}

bool TOrvRecordSource::PlayNext(TOrvComApi& Session)
{
    while (FNext < FRecords.size() && FRecords[FNext].Direction != rdReceived)
        ++FNext;
    if (FNext >= FRecords.size())
        return false;
    const TOrvRecordedRecord& r = FRecords[FNext++];
    TOrvRecord record;
    record.Direction = rdReceived;
    record.Data = reinterpret_cast<const uint8_t*>(r.Bytes.data());
    record.Len = r.Bytes.size();
    record.Binary = r.Binary;
    Session.PlayRecord(record);
    return true;
}
