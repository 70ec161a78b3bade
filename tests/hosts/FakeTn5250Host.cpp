#include "hosts/FakeTn5250Host.h"

#include "hosts/FakeTn3270Host.h"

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

// ---------------------------------------------------------------------------------------
// The printer mode

namespace {

std::string WithLength(std::string Record)
{
    Record[0] = static_cast<char>(Record.size() >> 8);
    Record[1] = static_cast<char>(Record.size() & 0xFF);
    return Record;
}

std::string Padded(std::string_view Text, size_t Size)
{
    std::string s(Text.substr(0, Size));
    s.resize(Size, ' ');
    return s;
}

} // namespace

std::string PrintRecord(uint8_t JobFlags, const std::string& Data, std::string_view Type)
{
    std::string r{'\0', '\0'};
    r += std::string(Type.substr(0, 2));
    r += std::string{'\x01', '\x01', '\x04', static_cast<char>(JobFlags), '\0', '\x01'};
    return WithLength(r + Data);
}

std::string PrintAck(const std::string& Record, bool Failed)
{
    const char flag = Failed ? '\x81' : '\0';
    return std::string{'\0', '\x0A', Record.at(2), Record.at(3), '\x01', '\x02', '\x04', flag, flag, '\x01'};
}

std::string StartUpResponse(std::string_view Code, std::string_view SystemName, std::string_view DeviceName)
{
    std::string r{'\0', '\0', '\x12', '\xA0', '\x90', '\0', '\x05', '\x60', '\x06'};
    r.resize(16, '\0');
    r += FakeTn3270::Ebcdic(Padded(Code, 4)) + FakeTn3270::Ebcdic(Padded(SystemName, 8)) + FakeTn3270::Ebcdic(Padded(DeviceName, 10));
    return WithLength(r);
}

std::optional<std::vector<TEnvVar>> ParseEnvironIs(std::string_view Wire)
{
    constexpr char VAR = 0, VALUE = 1, ESC = 2, USERVAR = 3;
    if (Wire.size() < 2 || Wire[0] != NEW_ENVIRON || Wire[1] != 0)
        return std::nullopt;
    // Telnet first: inside a sub-negotiation every data 0xFF comes doubled.
    std::string data;
    for (size_t i = 2; i < Wire.size(); ++i) {
        if (Wire[i] == IAC && (i + 1 >= Wire.size() || Wire[++i] != IAC))
            return std::nullopt;
        data.push_back(Wire[i]);
    }
    std::vector<TEnvVar> vars;
    std::string* text = nullptr; // the name or value being read
    for (size_t i = 0; i < data.size(); ++i) {
        const char c = data[i];
        if (c == VAR || c == USERVAR) {
            vars.push_back({c, std::string(), std::nullopt});
            text = &vars.back().Name;
        } else if (c == VALUE) {
            if (vars.empty() || vars.back().Value)
                return std::nullopt; // a VALUE without a variable, or a second one
            vars.back().Value = std::string();
            text = &*vars.back().Value;
        } else {
            if (!text || (c == ESC && ++i >= data.size()))
                return std::nullopt;
            text->push_back(data[i]);
        }
    }
    return vars;
}

TPrintStep JobRecord(uint8_t JobFlags, std::string_view Text, int PauseMs)
{
    const std::string record = PrintRecord(JobFlags, FakeTn3270::ScsText(Text));
    return {record, PrintAck(record), PauseMs};
}

void PrinterNegotiate(TFakeScript& Script, const std::shared_ptr<TPrinterLog>& Log)
{
    std::string* termType = &Log->TermType;
    std::string* environ = &Log->Environ;
    Negotiate(Script, termType, environ);
    // The last answer to the binary offer; what comes next is the printer's.
    Script.ExpectSomewhere(FakeTelnet::Cmd(FakeTelnet::DO, 0));
}

void PlayPrintSteps(TFakeScript& Script, const std::shared_ptr<TPrinterLog>& Log, const std::vector<TPrintStep>& Steps, int QuietMs)
{
    for (const TPrintStep& step : Steps) {
        Script.SendRecord(step.Record);
        // As it goes on the wire: 0xFF doubled, IAC EOR.
        if (step.Answer)
            Script.Expect(FakeTelnet::Record(*step.Answer));
        if (step.PauseMs > 0)
            Script.Pause(step.PauseMs);
    }
    Script.ExpectNothing(QuietMs);
    Script.Do(
        [Log](TFakeConnection&, std::string&) {
            std::lock_guard<std::mutex> g(Log->Lock);
            Log->Played = true;
            return true;
        },
        "played");
}

TFakeScript PrinterScript(const std::shared_ptr<TPrinterLog>& Log, const std::vector<TPrintStep>& Steps, int QuietMs)
{
    TFakeScript s;
    PrinterNegotiate(s, Log);
    PlayPrintSteps(s, Log, Steps, QuietMs);
    return s;
}

} // namespace FakeTn5250
