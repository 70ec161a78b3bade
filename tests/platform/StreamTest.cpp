#include "Stream.h"

#include <gtest/gtest.h>

#include <string>

// The position of a memory stream stays within [0, size] whatever the caller asks, so a
// read never touches bytes outside the stream.
TEST(MemoryStream, PositionStaysInsideTheStream)
{
    struct TCase {
        const char* What;
        int64_t SeekTo;
        int64_t NewSize;
        int64_t WantPos;
        std::string WantRead;
    };
    const TCase cases[] = {
        {"shrunk below the position", 5, 2, 2, ""},
        {"negative size", 2, -1, 0, ""},
        {"grown past the position", 1, 6, 1, std::string("bcd\0\0", 5)},
        {"kept", 3, 4, 3, "d"},
    };
    for (const TCase& c : cases) {
        TMemoryStream m(std::string_view("abcd"));
        m.Seek(c.SeekTo, soBeginning);
        m.SetSize(c.NewSize);
        EXPECT_EQ(m.Position(), c.WantPos) << c.What;
        std::string got(16, '?');
        got.resize(size_t(m.Read(got.data(), int64_t(got.size()))));
        EXPECT_EQ(got, c.WantRead) << c.What;
        EXPECT_EQ(m.Size(), c.NewSize < 0 ? 0 : c.NewSize) << c.What;
    }
    TMemoryStream m(std::string_view("abcd"));
    EXPECT_EQ(m.Seek(-10, soEnd), 0);
}
