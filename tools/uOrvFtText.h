#pragma once
// Text files of an IND$FILE transfer in ASCII mode. On this side a text file is UTF-8 with
// LF line ends (CR LF is read as well); the host's IND$FILE program takes and gives text
// in its ASCII, Latin-1 (which the code-page tables' upper half follows: its 0x80-0x9F are
// the host's controls), its lines ended by CR LF when the CRLF option is given. Binary
// transfers never come here: their bytes move as they are.

#include "uOrvCodePage.h"

#include <string>
#include <string_view>

// The file's text as the host takes it: UTF-8 to Latin-1 bytes and, with CrLf,
// every line ended by CR LF (a leading byte-order mark is dropped). A character the host
// code page cannot hold (through AscToEbc and back through EbcToAsc), or bytes that are not
// UTF-8, raise Exception with the line and column (in characters, from 1) where they stand.
std::string FtTextToHost(std::string_view File, bool CrLf, const TCodeTable& AscToEbc, const TCodeTable& EbcToAsc);

// The host's text as a file: Latin-1 bytes to UTF-8 and, with CrLf, CR LF to LF.
std::string FtTextFromHost(std::string_view Host, bool CrLf);
