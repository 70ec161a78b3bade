#pragma once
// Constant tables and codes of the 3270 data stream: the six-bit buffer-address code
// table, the AID bytes, commands, orders, structured fields and the TN3270E header.
// The 5250 engine has codes of the same names with other values, hence the namespace.

#include <array>
#include <cstdint>

namespace orv3270 {

// Entry n is the EBCDIC graphic that encodes the six-bit value n (12-bit addresses,
// field attributes in replies).
extern const std::array<uint8_t, 64> codeTable;
// AID of PF1 to PF24, and of PA1 to PA3.
extern const std::array<uint8_t, 24> AID_PF;
extern const std::array<uint8_t, 3> AID_PA;

constexpr uint8_t AID_ENTER = 0x7D;
constexpr uint8_t AID_CLEAR = 0x6D;
constexpr uint8_t AID_NONE = 0x60;
constexpr uint8_t AID_SF = 0x88;
// TEST REQ / SYS REQ: what a 3270 sends for SYSREQ when the session has no other way.
constexpr uint8_t AID_SYSREQ = 0xF0;

// Commands, by their local (channel) codes; the remote codes map onto them.
constexpr uint8_t CMD_W = 0x01;
constexpr uint8_t CMD_RB = 0x02;
constexpr uint8_t CMD_NOP = 0x03;
constexpr uint8_t CMD_EW = 0x05;
constexpr uint8_t CMD_RM = 0x06;
constexpr uint8_t CMD_EWA = 0x0D;
constexpr uint8_t CMD_RMA = 0x0E;
constexpr uint8_t CMD_EAU = 0x0F;
constexpr uint8_t CMD_WSF = 0x11;

// The local code of a command byte, or 0 when the byte is no command.
uint8_t LocalCommand(uint8_t Code);

// Orders.
constexpr uint8_t ORDER_PT = 0x05;
constexpr uint8_t ORDER_GE = 0x08;
constexpr uint8_t ORDER_SBA = 0x11;
constexpr uint8_t ORDER_EUA = 0x12;
constexpr uint8_t ORDER_IC = 0x13;
constexpr uint8_t ORDER_SF = 0x1D;
constexpr uint8_t ORDER_SA = 0x28;
constexpr uint8_t ORDER_SFE = 0x29;
constexpr uint8_t ORDER_MF = 0x2C;
constexpr uint8_t ORDER_RA = 0x3C;

// Attribute types of SA, SFE and MF.
constexpr uint8_t XA_ALL = 0x00;
constexpr uint8_t XA_HIGHLIGHTING = 0x41;
constexpr uint8_t XA_FOREGROUND = 0x42;
constexpr uint8_t XA_CHARSET = 0x43;
constexpr uint8_t XA_BACKGROUND = 0x45;
constexpr uint8_t XA_TRANSPARENCY = 0x46;
constexpr uint8_t XA_3270 = 0xC0;
constexpr uint8_t XA_VALIDATION = 0xC1;
constexpr uint8_t XA_OUTLINING = 0xC2;

// Field attribute bits.
constexpr uint8_t FA_PROTECT = 0x20;
constexpr uint8_t FA_NUMERIC = 0x10;
constexpr uint8_t FA_DISPLAY = 0x0C;
constexpr uint8_t FA_MODIFY = 0x01;

// WCC bits this engine acts on.
constexpr uint8_t WCC_RESET_MDT = 0x01;
constexpr uint8_t WCC_KEYBOARD_RESTORE = 0x02;

// Structured fields.
constexpr uint8_t SF_READ_PARTITION = 0x01;
constexpr uint8_t SF_ERASE_RESET = 0x03;
constexpr uint8_t SF_SET_REPLY_MODE = 0x09;
constexpr uint8_t SF_OUTBOUND_3270DS = 0x40;
constexpr uint8_t SF_TRANSFER = 0xD0;
// Read Partition operation types.
constexpr uint8_t RP_QUERY = 0x02;
constexpr uint8_t RP_QUERY_LIST = 0x03;
// Query List request types.
constexpr uint8_t QL_LIST = 0x00;
constexpr uint8_t QL_EQUIVALENT = 0x40;
constexpr uint8_t QL_ALL = 0x80;
// Query reply codes this terminal answers with.
constexpr uint8_t QR_USABLE_AREA = 0x81;
constexpr uint8_t QR_CHARACTER_SETS = 0x85;
constexpr uint8_t QR_COLOR = 0x86;
constexpr uint8_t QR_HIGHLIGHTING = 0x87;
constexpr uint8_t QR_DDM = 0x95;
// Reply modes (Set Reply Mode).
constexpr uint8_t RM_FIELD = 0x00;
constexpr uint8_t RM_EXTENDED_FIELD = 0x01;
constexpr uint8_t RM_CHARACTER = 0x02;

// TN3270E header data types, response flags and response codes.
constexpr uint8_t DT_3270_DATA = 0;
constexpr uint8_t DT_SCS_DATA = 1;
constexpr uint8_t DT_RESPONSE = 2;
constexpr uint8_t DT_BIND_IMAGE = 3;
constexpr uint8_t DT_UNBIND = 4;
constexpr uint8_t DT_NVT_DATA = 5;
constexpr uint8_t DT_REQUEST = 6;
constexpr uint8_t DT_SSCP_LU_DATA = 7;
constexpr uint8_t DT_PRINT_EOJ = 8;
constexpr uint8_t RSF_NO_RESPONSE = 0;
constexpr uint8_t RSF_ERROR_RESPONSE = 1;
constexpr uint8_t RSF_ALWAYS_RESPONSE = 2;
constexpr uint8_t RSF_POSITIVE = 0;
constexpr uint8_t RSF_NEGATIVE = 1;
constexpr uint8_t NEG_COMMAND_REJECT = 0x00;
constexpr uint8_t NEG_OPERATION_CHECK = 0x02;
constexpr int TN3270E_HEADER = 5;

// Extended attribute byte of a cell or field.
constexpr uint8_t EAB_REVERSE = 0x80;
constexpr uint8_t EAB_BLINK = 0x40;
constexpr uint8_t EAB_COLOR = 0x38;
constexpr uint8_t EAB_UNDERSCORE = 0x04;
constexpr uint8_t EAB_VALIDATION = 0x02;

// The EAB of a highlighting, colour and validation value.
uint8_t GetEABValue(uint8_t Highlighting, uint8_t Color, uint8_t Validation);
// The highlighting (F1, F2, F4 or 0) and colour (F1-F7 or 0) an EAB stands for.
uint8_t gethighlighting(uint8_t Eab);
uint8_t getforecolor(uint8_t Eab);

// A buffer address: 14-bit when the top two bits of B1 are clear, else 12-bit.
inline int DecodeAddress(uint8_t B1, uint8_t B2)
{
    if ((B1 & 0xC0) == 0)
        return ((B1 & 0x3F) << 8) | B2;
    return ((B1 & 0x3F) << 6) | (B2 & 0x3F);
}

// The two bytes of a 12-bit address.
inline void EncodeAddress(int Address, uint8_t& B1, uint8_t& B2)
{
    B1 = codeTable[(Address >> 6) & 0x3F];
    B2 = codeTable[Address & 0x3F];
}

} // namespace orv3270
