#pragma once
// TOrv3270E: a 3270 display terminal over TN3270 or TN3270E. It adds to the telnet
// transport the terminal types, the TN3270E sub-negotiation (device type, device name,
// functions), the 3270 data stream, the AID keys and keystroke mnemonics, the rebuilding
// of the two field lists after every host record and the screen-row accessor.
//
// Threads: the reader thread negotiates, processes records and rebuilds the field lists
// (publishing a new pair each time); SetAidKey, SendAid, SendKeys and SendHllAid run on
// the application's thread, edit the published pair's fields and send the reply.

#include "platform/EnumSet.h"
#include "uOrv3270Display.h"
#include "uOrv3270Stream.h"
#include "uOrvTelnet.h"

#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

enum TOrv3270TerminalType { tt3278m2, tt3278m2E, tt3278m3, tt3278m3E, tt3278m4, tt3278m4E, tt3278m5, tt3278m5E };

struct TOrv3270TermInfo {
    const char* Name;
    int Rows;
    int Cols;
};
// The terminal types in the order of TOrv3270TerminalType.
const TOrv3270TermInfo& Orv3270TermInfo(TOrv3270TerminalType Type);

// TN3270E functions, by their codes 0 to 4.
enum TOrv3270ExtendedFunction { efBindImage, efDataStreamCtl, efResponses, efScsCtlCodes, efSysReq };
using TOrv3270ExtendedFunctions = TEnumSet<TOrv3270ExtendedFunction>;

// The client's side of the TN3270E sub-negotiation, as the display and printer sessions
// share it: the messages they send and the answer to a server's FUNCTIONS REQUEST.
namespace OrvTn3270E {

constexpr uint8_t TE_ASSOCIATE = 0, TE_CONNECT = 1, TE_DEVICE_TYPE = 2, TE_FUNCTIONS = 3, TE_IS = 4, TE_REASON = 5,
                  TE_REJECT = 6, TE_REQUEST = 7, TE_SEND = 8;

// The text of a DEVICE-TYPE REJECT reason code; empty for a code that has none.
std::string RejectReasonText(uint8_t Code);
// A name of printable ASCII (0x20 to 0x7F) starting at I; I moves past it.
std::string ReadName(const uint8_t* Data, int Len, int& I);
// IAC SB TN3270E DEVICE-TYPE REQUEST TermType, then NameVerb (CONNECT or ASSOCIATE) and
// Name when Name is not empty, IAC SE.
std::string DeviceTypeRequest(const std::string& TermType, uint8_t NameVerb, const std::string& Name);
// IAC SB TN3270E FUNCTIONS Verb Codes IAC SE.
std::string FunctionsMessage(uint8_t Verb, const std::string& Codes);
// The codes of Set, in code order.
std::string FunctionCodes(TOrv3270ExtendedFunctions Set);
// The answer to a server's FUNCTIONS REQUEST whose list starts at I (up to IAC; I moves
// past it): IS with the list when the session has every function of it (Set becomes the
// list), else REQUEST with the part of it the session has.
std::string AnswerFunctionsRequest(TOrv3270ExtendedFunctions& Set, const uint8_t* Data, int Len, int& I);
// The functions of a FUNCTIONS IS list, from I up to IAC (unknown codes skipped); I
// moves past it.
TOrv3270ExtendedFunctions ReadFunctions(const uint8_t* Data, int Len, int& I);

} // namespace OrvTn3270E

class TOrv3270E : public TOrvTelnet {
    Q_OBJECT
    Q_PROPERTY(int TerminalType READ TerminalTypeProperty WRITE SetTerminalTypeProperty)
    Q_PROPERTY(QString DeviceName READ DeviceNameProperty WRITE SetDeviceNameProperty)
    Q_PROPERTY(bool Debug READ Debug WRITE SetDebug)
    Q_PROPERTY(int XLockDelay READ XLockDelay WRITE SetXLockDelay)

public:
    // The functions asked for at creation and at every connect.
    static constexpr TOrv3270ExtendedFunctions DefaultFunctions{efBindImage, efResponses, efScsCtlCodes, efSysReq};

    explicit TOrv3270E(TComponent* AOwner = nullptr);
    ~TOrv3270E() override;

    // ---- overrides, in the order of the session's operations --------------------------
    void SetAidKey(TOrvAidKey Value) override;
    void SetFtBufSize(int Size) override;
    void SetOnFtData(TOrvOnFtData Value) override;
    void SetConnString(const std::string& Value) override;
    TSessionState GetSessionState() override;
    void GenHostFields() override;
    void PutTypedFields(TOrvFieldLists& Lists) override;
    void ShowTypedFields() override;
    void NotifyEvent(TCallBackEvent Event) override;
    // Text with "@" mnemonics types into the edit fields and sends keys; other text goes
    // to the base's {TOKEN} form.
    void SendKeys(const std::string& Text) override;
    void Connect() override;
    void Disconnect() override;
    // "ENTER", "CLEAR", "ATTN", "SYSREQ", "RESET", "PF1".."PF24" ("PF01".."PF09"),
    // "PA1".."PA3" ("PA01".."PA03"); any case. Exception "Invalid AidKey" otherwise.
    void SendAid(const std::string& Name) override;
    std::string GetScreenRowEx(int Row, bool ShowAttributes, bool WithAttributeBytes) override;
    std::string ScreenRowOf(const TOrvScreenSnapshot& Screen, int Row, bool ShowAttributes, bool WithAttributeBytes) override;
    std::string GetTermType() override;
    void CreateTnStream() override;
    void NegociateOption(uint8_t Verb, uint8_t Option) override;
    void NegociateSubOption(const uint8_t* Data, int Len) override;
    // Selects the type of that name (any case); Exception "Invalid terminal type." otherwise.
    void SetTermType(const std::string& Text) override;

    // One key mnemonic: "@E", "@1", "@A@Q" ... Exception "invalid aid key" (LastErrMsg
    // "Invalid aid key") for a text that names no key.
    void SendHllAid(const std::string& Mnemonic);

    TOrv3270TerminalType TerminalType() const { return FTermType.load(); }
    // Ignored while connected; sets the size and makes a new stream.
    void SetTerminalType(TOrv3270TerminalType Value);
    // The name the host assigned while connected, else the one asked for.
    std::string GetDeviceName() const;
    void SetDeviceName(const std::string& Name);
    std::string ConnectedDeviceName() const;
    TOrv3270ExtendedFunctions Functions() const;

    std::shared_ptr<TOrv3270stream> Stream3270() const;

    int TerminalTypeProperty() const { return static_cast<int>(TerminalType()); }
    void SetTerminalTypeProperty(int Value);
    QString DeviceNameProperty() const;
    void SetDeviceNameProperty(const QString& Value);

protected:
    bool ApplyConnItem(TConnKey Key, const std::string& Value) override;
    void ApplyConnDefaults(const TConnDefaults& Defaults) override;

private:
    void SendAidByte(uint8_t Aid, TOrvAidKey Key);
    void SendDeviceTypeRequest(const std::string& Name);

    mutable std::mutex FDataLock;
    std::string FDeviceName;
    std::string FConnectedName;
    TOrv3270ExtendedFunctions FFunctions = DefaultFunctions;
    std::atomic<TOrv3270TerminalType> FTermType{tt3278m2E};

};
