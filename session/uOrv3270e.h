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
#include "uOrvTn3270ENegotiator.h"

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

class TOrv3270E : public TOrvTelnet, private TOrvTn3270EDevice {
    Q_OBJECT
    Q_PROPERTY(int TerminalType READ TerminalTypeProperty WRITE SetTerminalTypeProperty)
    Q_PROPERTY(QString DeviceName READ DeviceNameProperty WRITE SetDeviceNameProperty)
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
    void PutTypedFields(const TOrvFieldLists& Lists) override;
    void ShowTypedFields(std::shared_ptr<const TOrvFieldLists> Typed) override;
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
    // TOrvTn3270EDevice
    std::string Tn3270ETermType() override { return GetTermType(); }
    std::string Tn3270EDeviceName() override;
    void Tn3270EForgetDeviceName() override { SetDeviceName(""); }
    void Tn3270EDeviceType(const std::string& Type) override;
    void Tn3270ESend(const std::string& Message) override;

    mutable std::mutex FDataLock;
    std::string FDeviceName;
    TOrvTn3270ENegotiator FNegotiator{*this, *this, DefaultFunctions};
    std::atomic<TOrv3270TerminalType> FTermType{tt3278m2E};

};
