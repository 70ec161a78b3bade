#pragma once
// Hands a fuzz input to a session as a socket would: in chunks of 1 to 64 bytes, each
// sized by the input's own byte at its start. What a chunk makes the session raise is
// dropped, as the reader thread drops it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

template <class TSession>
void FeedInChunks(TSession& Session, const uint8_t* Data, size_t Size)
{
    size_t at = 0;
    while (at < Size) {
        const size_t len = std::min<size_t>(Size - at, 1 + Data[at] % 64);
        try {
            Session.NewData(Data + at, static_cast<int>(len));
        } catch (const std::exception&) {
        }
        at += len;
    }
}
