#include "hosts/FakeTn5250Host.h"

namespace FakeTn5250 {

using namespace FakeTelnet;

namespace {
constexpr int BINARY = 0, TERMINAL_TYPE = 24, END_OF_RECORD = 25, NEW_ENVIRON = 39;
}

std::string Record(int Opcode, const std::string& Data, int Flags7, int Byte4)
{
    const size_t ll = Data.size() + 10;
    std::string r;
    r.push_back(static_cast<char>(ll >> 8));
    r.push_back(static_cast<char>(ll));
    r += "\x12\xA0";
    r.push_back(static_cast<char>(Byte4));
    r.push_back('\0');
    r.push_back('\x04');
    r.push_back(static_cast<char>(Flags7));
    r.push_back('\0');
    r.push_back(static_cast<char>(Opcode));
    return r + Data;
}

void Negotiate(TFakeScript& Script, std::string* TermType, std::string* Environ, const std::string& Seed)
{
    Script.Send(Cmd(DO, TERMINAL_TYPE)).Expect(Cmd(WILL, TERMINAL_TYPE));
    Script.Send(Sub(std::string("\x18\x01", 2)));
    Script.Do(
        [TermType](TFakeConnection& C, std::string& Why) {
            auto sb = C.NextSubNegotiation(5000);
            if (!sb || sb->size() < 2 || (*sb)[0] != '\x18' || (*sb)[1] != '\0') {
                Why = "no TERMINAL-TYPE IS";
                return false;
            }
            if (TermType)
                *TermType = sb->substr(2);
            return true;
        },
        "terminal type");
    Script.Send(Cmd(DO, NEW_ENVIRON));
    // As a server asks (RFC 4777): its seed first, then every variable and user variable.
    std::string send = "\x27\x01";
    if (!Seed.empty())
        send += "\x03IBMRSEED" + Seed;
    send += std::string("\x00\x03", 2);
    Script.Send(Sub(send));
    Script.Do(
        [Environ](TFakeConnection& C, std::string& Why) {
            auto sb = C.NextSubNegotiation(5000);
            if (!sb || sb->size() < 2 || (*sb)[0] != '\x27' || (*sb)[1] != '\0') {
                Why = "no NEW-ENVIRON IS";
                return false;
            }
            if (Environ)
                *Environ = *sb;
            return true;
        },
        "environment");
    Script.Send(Cmd(DO, END_OF_RECORD) + Cmd(WILL, END_OF_RECORD) + Cmd(DO, BINARY) + Cmd(WILL, BINARY));
    Script.ExpectSomewhere(Cmd(WILL, BINARY));
}

void SendScreen(TFakeScript& Script, const std::string& Data)
{
    Script.SendRecord(Record(3, Data));
}

void TakeRecord(TFakeScript& Script, std::string* Into, int TimeoutMs)
{
    Script.Do(
        [Into, TimeoutMs](TFakeConnection& C, std::string& Why) {
            auto r = C.NextRecord(TimeoutMs);
            if (!r) {
                Why = "no record from the client";
                return false;
            }
            *Into = *r;
            return true;
        },
        "record");
}

} // namespace FakeTn5250
