#pragma once
// The client's side of the TN3270E sub-negotiation, one for the display and the printer
// sessions: the device type (with a name to connect to or to associate with), the host's
// answer to it (IS ... CONNECT / ASSOCIATE, or REJECT with or without a reason), and the
// functions (the session's request, the host's counter-proposal and confirmation).
//
// What differs by session kind is asked of the session once, through TOrvTn3270EDevice:
// the terminal type and name to ask for, whether the name is a display to associate with,
// and what the confirmed type means to it.
//
// A REJECT with a reason ends the session with the reason in LastErrMsg. A REJECT
// without one is answered once with the terminal type alone (the name forgotten); a
// second ends the session as well, so a host that keeps refusing is not asked for ever.

#include "platform/EnumSet.h"

#include <cstdint>
#include <mutex>
#include <string>

class TOrvComApi;

// TN3270E functions, by their codes 0 to 4.
enum TOrv3270ExtendedFunction { efBindImage, efDataStreamCtl, efResponses, efScsCtlCodes, efSysReq };
using TOrv3270ExtendedFunctions = TEnumSet<TOrv3270ExtendedFunction>;

// The messages of the sub-negotiation and their parts.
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

// What the negotiator asks of its session. Called on the reader thread.
class TOrvTn3270EDevice {
public:
    virtual ~TOrvTn3270EDevice() = default;
    // The terminal type of DEVICE-TYPE REQUEST.
    virtual std::string Tn3270ETermType() = 0;
    // The device name asked for ("" for none), and forgetting it after a REJECT.
    virtual std::string Tn3270EDeviceName() = 0;
    virtual void Tn3270EForgetDeviceName() = 0;
    // The name is a display session's to associate with (ASSOCIATE, not CONNECT).
    virtual bool Tn3270EAssociate() { return false; }
    // The type the host confirmed (DEVICE-TYPE IS), in capitals.
    virtual void Tn3270EDeviceType(const std::string& Type) {}
    // A message of the negotiation to the host, as it stands (IAC SB ... IAC SE).
    virtual void Tn3270ESend(const std::string& Message) = 0;
};

class TOrvTn3270ENegotiator {
public:
    TOrvTn3270ENegotiator(TOrvComApi& Session, TOrvTn3270EDevice& Device, TOrv3270ExtendedFunctions Defaults);

    // A new connection: the default functions, no name assigned, no REJECT yet.
    void Reset();
    // One TN3270E sub-negotiation: Data[0] is the option (TN3270E), Len bytes up to IAC SE.
    void Negotiate(const uint8_t* Data, int Len);

    // The name the host assigned on this connection ("" before and after a REJECT).
    std::string ConnectedName() const;
    TOrv3270ExtendedFunctions Functions() const;

private:
    void RequestDeviceType(const std::string& Name);
    // The host refused the device type for good: the session ends with Why.
    void Refused(const std::string& Why);

    TOrvComApi& FSession;
    TOrvTn3270EDevice& FDevice;
    const TOrv3270ExtendedFunctions FDefaults;

    mutable std::mutex FLock;
    std::string FConnectedName;
    TOrv3270ExtendedFunctions FFunctions;
    int FBareRejects = 0; // DEVICE-TYPE REJECTs without a reason on this connection
};
