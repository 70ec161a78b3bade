#pragma once
// The record tap: one typed view of every record a session exchanges with its host, at
// the transport's edge. Subscribers (the dump log, the trace component, a recorder in a
// test) see each received record before the data stream applies it, and each sent record
// as it goes out, with the ranges that hold non-display field data (a typed password), which
// a subscriber that keeps or shows the bytes must mask.
//
// TOrvRecordSource plays recorded records back into a session without a socket, so a
// recorded host dialogue serves as a test fixture.

#include "uOrvLog.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TOrvComApi;

enum TOrvRecordDirection { rdReceived, rdSent };

// A record as the transport sees it: a received record without its IAC EOR and with IAC
// IAC undoubled; a sent one as it goes on the wire, 0xFF doubled, without IAC EOR. Binary:
// sent or received in binary mode (a data-stream record, not plain text). The bytes are
// readable during the call only.
struct TOrvRecord {
    TOrvRecordDirection Direction = rdReceived;
    const uint8_t* Data = nullptr;
    size_t Len = 0;
    bool Binary = true;
    std::vector<TLogMask> Masks;

    std::string Bytes() const { return std::string(reinterpret_cast<const char*>(Data), Len); }
};

class TOrvRecordTap {
public:
    using THandler = std::function<void(const TOrvRecord&)>;

    // Adds a subscriber; the number takes it off again. Any thread.
    int Subscribe(THandler Handler);
    void Unsubscribe(int Id);
    // Hands the record to every subscriber, in the order they came, on this thread. A
    // subscriber that raises is logged and skipped.
    void Publish(const TOrvRecord& Record) const;
    bool Empty() const;

private:
    struct TEntry {
        int Id;
        std::shared_ptr<const THandler> Handler;
    };
    mutable std::mutex FLock;
    std::vector<TEntry> FEntries;
    int FNext = 0;
};

// Records kept as values, for recording and playing back.
struct TOrvRecordedRecord {
    TOrvRecordDirection Direction = rdReceived;
    std::string Bytes;
    bool Binary = true;
};

// Plays the received records of a recorded dialogue into a session, one record at a
// time, as its reader thread would (the sent ones are what the session answered; they
// are skipped). The session needs no connection; what it would send goes nowhere.
class TOrvRecordSource {
public:
    explicit TOrvRecordSource(std::vector<TOrvRecordedRecord> Records) : FRecords(std::move(Records)) {}
    // Plays the next received record; false when none is left.
    bool PlayNext(TOrvComApi& Session);
    void PlayAll(TOrvComApi& Session)
    {
        while (PlayNext(Session)) {
        }
    }

private:
    std::vector<TOrvRecordedRecord> FRecords;
    size_t FNext = 0;
};
