#pragma once
// Fixed values of the 5250 data stream and of TN5250 records: AID bytes, record opcodes,
// escape commands, Write To Display orders, the start-up response codes and the
// negative-response codes the workstation reports.

#include <array>
#include <cstdint>
#include <string_view>

// AID bytes of the command keys PF1-PF24 and of PA1-PA3.
inline constexpr std::array<uint8_t, 24> AID_PF = {0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38,
                                                   0x39, 0x3A, 0x3B, 0x3C, 0xB1, 0xB2, 0xB3, 0xB4,
                                                   0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC};
inline constexpr std::array<uint8_t, 3> AID_PA = {0x6C, 0x6E, 0x6B};

namespace orv5250 {

// AID bytes of the other keys.
inline constexpr uint8_t AidEnter = 0xF1;
inline constexpr uint8_t AidClear = 0xBD;
inline constexpr uint8_t AidRollDown = 0xF4; // page up
inline constexpr uint8_t AidRollUp = 0xF5;   // page down
inline constexpr uint8_t AidPageLeft = 0xDA;
inline constexpr uint8_t AidPageRight = 0xD9;
inline constexpr uint8_t AidPrint = 0xF6;
inline constexpr uint8_t AidHelp = 0xF3;
inline constexpr uint8_t AidRecordBackspace = 0xF8;
// Not sent as AIDs: markers the session hands the stream for the attention and system
// request records, which travel as header flags.
inline constexpr uint8_t AidAttention = 0x60;
inline constexpr uint8_t AidSysReq = 0x00;
inline constexpr uint8_t AidTestRequest = 0x3D;
// The AID byte of an answer to Read Immediate, which no key caused.
inline constexpr uint8_t AidNone = 0x00;

// Record header (10 bytes).
inline constexpr int HeaderSize = 10;
inline constexpr uint8_t RecordType1 = 0x12;
inline constexpr uint8_t RecordType2 = 0xA0;
inline constexpr uint8_t VarHeaderLen = 0x04;
// Header byte 4: the record is a start-up response.
inline constexpr uint8_t HdrStartupResponse = 0x10;
// Header byte 7 flags.
inline constexpr uint8_t FlagError = 0x80;
inline constexpr uint8_t FlagAttention = 0x40;
inline constexpr uint8_t FlagSysReq = 0x04;
inline constexpr uint8_t FlagTestReq = 0x02;
inline constexpr uint8_t FlagHelp = 0x01;

// Record opcodes.
enum TOpcode : uint8_t {
    opNoOperation = 0x00,
    opInvite = 0x01,
    opOutputOnly = 0x02,
    opPutGet = 0x03,
    opSaveScreen = 0x04,
    opRestoreScreen = 0x05,
    opReadImmediate = 0x06,
    opReadScreen = 0x08,
    opCancelInvite = 0x0A,
    opMessageLightOn = 0x0B,
    opMessageLightOff = 0x0C,
};

inline constexpr uint8_t Escape = 0x04;

// Escape commands.
enum TCommand : uint8_t {
    cmdSaveScreen = 0x02,
    cmdSavePartialScreen = 0x03,
    cmdWriteToDisplay = 0x11,
    cmdRestoreScreen = 0x12,
    cmdRestorePartialScreen = 0x13,
    cmdCopyToPrinter = 0x16,
    cmdClearUnitAlternate = 0x20,
    cmdWriteErrorCode = 0x21,
    cmdWriteErrorCodeToWindow = 0x22,
    cmdRoll = 0x23,
    cmdClearUnit = 0x40,
    cmdReadInputFields = 0x42,
    cmdClearFormatTable = 0x50,
    cmdReadMdtFields = 0x52,
    cmdReadScreen = 0x62,
    cmdReadScreenExtended = 0x64,
    cmdReadImmediate = 0x72,
    cmdReadMdtAlternate = 0x82,
    cmdReadMdtImmediateAlternate = 0x83,
    cmdWriteStructuredField = 0xF3,
    cmdWriteSingleStructuredField = 0xF4,
};

// Write To Display orders.
enum TOrder : uint8_t {
    ordSOH = 0x01,
    ordRA = 0x02,
    ordEA = 0x03,
    ordTD = 0x10,
    ordSBA = 0x11,
    ordWEA = 0x12,
    ordIC = 0x13,
    ordMC = 0x14,
    ordWDSF = 0x15,
    ordSF = 0x1D,
};

// Characters that replies send untranslated.
inline constexpr uint8_t Dup = 0x1C;
inline constexpr uint8_t FieldMark = 0x1E;

// Negative responses: the four sense bytes sent with the error flag.
inline constexpr std::array<uint8_t, 4> NrInvalidRowCol = {0x10, 0x05, 0x01, 0x22};
// A repeat whose target address lies before the current address.
inline constexpr std::array<uint8_t, 4> NrRepeatBeforeAddress = {0x10, 0x05, 0x01, 0x23};

// The text that follows a start-up response code in the message line (" - ???." for
// codes not in the list).
std::string_view StartupResponseText(std::string_view Code);

} // namespace orv5250
