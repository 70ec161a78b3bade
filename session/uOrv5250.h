#pragma once
// TOrv5250: a 5250 display station over TN5250. It adds to the telnet transport the 5250
// terminal types, the NEW-ENVIRON answer with user, password and device name, the 5250
// data stream, the AID keys, the rebuilding of the two field lists from the 5250 display
// after every record, the message line, plain-text records and the screen-row accessor.

#include "uOrv5250Stream.h"
#include "uOrvTelnet.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

enum TOrv5250TerminalType { tt5211m2, tt3179m2, tt3477mFC, tt3180m2, tt3477mFG, tt3196mA1, tt5292m2, tt5291m1, tt5251m11 };

struct TOrv5250TermInfo {
    const char* Name;
    int Rows;
    int Cols;
    bool Mono;
};
// The terminal types in the order of TOrv5250TerminalType.
const TOrv5250TermInfo& Orv5250TermInfo(TOrv5250TerminalType Type);

namespace Orv5250 {
// What a NEW-ENVIRON SEND asks for (RFC 1572): an empty SEND asks for everything, a type
// without a name for every variable of that type, a name for that variable alone. The
// IBM variables are user variables (RFC 4777).
struct TEnvRequest {
    bool AllVars = true;
    bool AllUserVars = true;
    std::vector<std::string> Vars;
    std::vector<std::string> UserVars;
    bool WantsVar(const std::string& Name) const;
    bool WantsUserVar(const std::string& Name) const;
};
// Text as RFC 1572 carries it inside a NEW-ENVIRON message: ESC before the four type
// bytes, IAC doubled.
void AppendEnvText(std::vector<uint8_t>& Message, std::string_view Text);
// The request of a SEND (the bytes after IAC SB: 39, SEND, ...).
TEnvRequest EnvRequestOf(const uint8_t* Data, int Len);

// The NEW-ENVIRON IS message (IAC SB ... IAC SE) for these values, escaped as RFC 1572
// asks and with IAC doubled, holding only what Asked asks for. The password travels as
// IBMSUBSPW, announced as clear text by an empty IBMRSEED, and only to a request that
// names it (or asks for every user variable). Empty values are left out.
std::vector<uint8_t> NewEnvironIs(const std::string& User, const std::string& Password, const std::string& DeviceName,
                                  const TEnvRequest& Asked = TEnvRequest());
// The server's seed from a NEW-ENVIRON SEND (the bytes after IAC SB): 16 hexadecimal
// digits and four blanks, or empty when the SEND carries none.
std::string RandomSeedOf(const uint8_t* Data, int Len);
} // namespace Orv5250

class TOrv5250 : public TOrvTelnet {
    Q_OBJECT
    Q_PROPERTY(bool ExcludeEmptyFields READ ExcludeEmptyFields WRITE SetExcludeEmptyFields)
    Q_PROPERTY(int XLockDelay READ XLockDelay WRITE SetXLockDelay)
public:
    explicit TOrv5250(TComponent* AOwner = nullptr);
    ~TOrv5250() override;

    void SetAidKey(TOrvAidKey Value) override;
    void SetConnString(const std::string& Value) override;
    void GenHostFields() override;
    void PutTypedFields(const TOrvFieldLists& Lists) override;
    void ShowTypedFields(std::shared_ptr<const TOrvFieldLists> Typed) override;
    void NotifyEvent(TCallBackEvent Event) override;
    void SetErrorString(const std::string& Text) override;
    // A text with "@" mnemonics: each typed run replaces the current field's text, the
    // mnemonics move between fields, edit the field or send keys, to the end of the text.
    void SendKeys(const std::string& Text) override;
    void Connect() override;
    void Disconnect() override;
    void SendAid(const std::string& Name) override;
    using TOrvComApi::SendSysReq;
    // The system request record carries Command (the text of the system request line).
    void SendSysReq(const std::string& Command) override;
    // One key by mnemonic: "@E", "@H", "@A@L" ... Exception "invalid aid key" (LastErrMsg
    // "Invalid aid key") for a text that names no key.
    void SendHllAid(const std::string& Mnemonic);
    std::string GetScreenRowEx(int Row, bool ShowAttributes, bool WithAttributeBytes) override;
    std::string ScreenRowOf(const TOrvScreenSnapshot& Screen, int Row, bool ShowAttributes, bool WithAttributeBytes) override;
    std::string GetTermType() override;
    void CreateTnStream() override;
    void NegociateSubOption(const uint8_t* Data, int Len) override;
    void TelnetErrorMessage(const uint8_t* Buf, int Len) override;
    void SetTermType(const std::string& Text) override;

    TOrv5250TerminalType TerminalType() const { return FTermType.load(); }
    // Ignored while connected; sets the size and makes a new stream.
    void SetTerminalType(TOrv5250TerminalType Value);
    std::string UserId() const;
    std::string Password() const;
    std::string DeviceName() const;
    // Trimmed; user id and password keep their case, the device name is in capitals.
    void SetUserId(const std::string& Value);
    void SetPassword(const std::string& Value);
    void SetDeviceName(const std::string& Value);
    std::string RandomSeed() const;
    bool ExcludeEmptyFields() const { return FExcludeEmpty.load(); }
    void SetExcludeEmptyFields(bool Value) { FExcludeEmpty.store(Value); }

    std::shared_ptr<TOrv5250stream> Stream5250() const;

protected:
    bool ApplyConnItem(TConnKey Key, const std::string& Value) override;
    void ApplyConnDefaults(const TConnDefaults& Defaults) override;

private:
    // SetAidKey's work; a system request carries SysReqCommand.
    void SendKey(TOrvAidKey Value, const std::string& SysReqCommand);
    void SendAidByte(uint8_t Aid);

    mutable std::mutex FDataLock;
    std::string FUserId, FPassword, FDeviceName, FRandomSeed;
    std::atomic<TOrv5250TerminalType> FTermType{tt3179m2};
    std::atomic<bool> FExcludeEmpty{false};
    std::atomic<bool> FMono{false};
    // The character plane as of the last field rebuild, and its screen attributes.
};
