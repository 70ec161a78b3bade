#pragma once
// Logging and code-page loading as the stream and transport units use them. Forwards to
// the logging and code-page units; until those are part of the build the calls log
// nothing and keep the tables as they are.

#include <array>
#include <cstdint>
#include <string>

#if __has_include("uOrvLog.h")
#include "uOrvLog.h"
#define ORV_BRIDGE_HAS_LOG 1
#endif
#if __has_include("uOrvCodePage.h")
#include "uOrvCodePage.h"
#define ORV_BRIDGE_HAS_CODEPAGE 1
#endif

inline void OrvLogMsg(int Level, const std::string& Text)
{
#ifdef ORV_BRIDGE_HAS_LOG
    MsgLog(Level, Text);
#else
    (void)Level;
    (void)Text;
#endif
}

// Dump with an ASCII character column.
inline void OrvLogDump(int Level, const std::string& Title, const uint8_t* Buf, int Len)
{
#ifdef ORV_BRIDGE_HAS_LOG
    DumpLog(Level, Title, Buf, Len);
#else
    (void)Level;
    (void)Title;
    (void)Buf;
    (void)Len;
#endif
}

// Dump with an EBCDIC character column.
inline void OrvLogSnaDump(int Level, const std::string& Title, const uint8_t* Buf, int Len)
{
#ifdef ORV_BRIDGE_HAS_LOG
    SnaDump(Level, Title, Buf, Len);
#else
    (void)Level;
    (void)Title;
    (void)Buf;
    (void)Len;
#endif
}

inline void OrvLoadTable(const std::string& Name, std::array<uint8_t, 256>& AscToEbc, std::array<uint8_t, 256>& EbcToAsc)
{
#ifdef ORV_BRIDGE_HAS_CODEPAGE
    LoadTable(Name, AscToEbc, EbcToAsc);
#else
    (void)Name;
    (void)AscToEbc;
    (void)EbcToAsc;
#endif
}

inline void OrvLoadTableFromFile(const std::string& FileName, std::array<uint8_t, 256>& AscToEbc, std::array<uint8_t, 256>& EbcToAsc)
{
#ifdef ORV_BRIDGE_HAS_CODEPAGE
    LoadTableFromFile(FileName, AscToEbc, EbcToAsc);
#else
    (void)FileName;
    (void)AscToEbc;
    (void)EbcToAsc;
#endif
}
