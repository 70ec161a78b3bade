// Text files of an ASCII transfer: a UTF-8 file with LF (or CR LF) line ends as the host
// takes it, the host's text as a UTF-8 file with LF, and the characters the host's code
// page cannot hold refused by line and column.

#include "uOrvFtText.h"

#include "Exception.h"

#include <gtest/gtest.h>

namespace {

struct TTables {
    TCodeTable AscToEbc{}, EbcToAsc{};
    explicit TTables(const char* CodePage) { LoadTable(CodePage, AscToEbc, EbcToAsc); }
};

TEST(FtText, FileToHost)
{
    const TTables cp037("CP037");
    struct TCase {
        const char* Name;
        std::string File;
        bool CrLf;
        std::string Host;
    };
    const TCase cases[] = {
        {"LF lines get CR LF", "one\ntwo\n", true, "one\r\ntwo\r\n"},
        {"CR LF lines stay", "one\r\ntwo\r\n", true, "one\r\ntwo\r\n"},
        {"mixed, last line open", "one\r\ntwo\nthree", true, "one\r\ntwo\r\nthree"},
        {"blank lines", "\n\n", true, "\r\n\r\n"},
        {"without CRLF the line ends stay", "one\ntwo\r\n", false, "one\ntwo\r\n"},
        {"accents to Latin-1", "Caf\xC3\xA9 cr\xC3\xA8me\nna\xC3\xAFve \xC2\xA3\xC2\xB1\n", true,
         "Caf\xE9 cr\xE8me\r\nna\xEFve \xA3\xB1\r\n"},
        {"byte-order mark dropped", "\xEF\xBB\xBFok\n", true, "ok\r\n"},
        {"tab and a lone CR kept", "a\tb\rc\n", true, "a\tb\rc\r\n"},
        {"empty", "", true, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FtTextToHost(c.File, c.CrLf, cp037.AscToEbc, cp037.EbcToAsc), c.Host) << c.Name;
}

TEST(FtText, HostToFile)
{
    struct TCase {
        const char* Name;
        std::string Host;
        bool CrLf;
        std::string File;
    };
    const TCase cases[] = {
        {"CR LF to LF", "one\r\ntwo\r\n", true, "one\ntwo\n"},
        {"accents to UTF-8", "Caf\xE9\r\n\xA3\xB1\r\n", true, "Caf\xC3\xA9\n\xC2\xA3\xC2\xB1\n"},
        {"a lone CR stays", "a\rb\r\n", true, "a\rb\n"},
        {"without CRLF the line ends stay", "one\r\n", false, "one\r\n"},
        {"empty", "", true, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FtTextFromHost(c.Host, c.CrLf), c.File) << c.Name;
}

// Nothing is dropped or replaced in silence: the transfer fails, and says where.
TEST(FtText, WhatTheHostCannotHoldIsRefusedWhereItStands)
{
    const TTables cp037("CP037");
    struct TCase {
        std::string File;
        std::string Error;
    };
    const TCase cases[] = {
        {"ok\nthe \xE2\x82\xAC sign\n", "Line 2, column 5: the character U+20AC has no place in the host code page"},
        {"\xE6\x97\xA5", "Line 1, column 1: the character U+65E5 has no place in the host code page"},
        {"a\r\n\xF0\x9F\x98\x80", "Line 2, column 1: the character U+1F600 has no place in the host code page"},
        {"caf\xE9\n", "Line 1, column 4: the file is not UTF-8 text"},         // Latin-1, not UTF-8
        {"x\n\xC3\xA9\xC3", "Line 2, column 2: the file is not UTF-8 text"},   // cut in a character
        {"\xC0\xAF", "Line 1, column 1: the file is not UTF-8 text"},          // an overlong form
        {"\xED\xA0\x80", "Line 1, column 1: the file is not UTF-8 text"},      // a surrogate
    };
    for (const TCase& c : cases) {
        try {
            FtTextToHost(c.File, true, cp037.AscToEbc, cp037.EbcToAsc);
            ADD_FAILURE() << "no error for " << c.Error;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.Error);
        }
    }
}

// Every character of the display code page that the host code page holds goes there and
// comes back as it was.
TEST(FtText, RoundTripOfTheHostCodePage)
{
    const TTables cp037("CP037");
    std::string host;
    for (int b = 0x20; b < 0x100; ++b)
        if (b != 0x7F && cp037.EbcToAsc[cp037.AscToEbc[b]] == b)
            host += static_cast<char>(b);
    ASSERT_GT(host.size(), 180u);
    const std::string file = FtTextFromHost(host, true);
    EXPECT_EQ(FtTextToHost(file, true, cp037.AscToEbc, cp037.EbcToAsc), host);
}

} // namespace
