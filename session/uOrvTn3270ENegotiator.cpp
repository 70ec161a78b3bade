#include "uOrvTn3270ENegotiator.h"

#include "platform/ByteString.h"
#include "uOrvComApi.h"
#include "uOrvLog.h"
#include "uOrvTelnetParser.h"

#include <iterator>

using namespace OrvTelnetWire;
using namespace OrvTn3270E;

namespace OrvTn3270E {

std::string RejectReasonText(uint8_t Code)
{
    static const char* const reasons[] = {"Connect partner",     "Device in use",   "Invalid associate", "Invalid device name",
                                          "Invalid device type", "Type name error", "Unknown error",     "Unsupported request"};
    return Code < std::size(reasons) ? reasons[Code] : "";
}

std::string ReadName(const uint8_t* Data, int Len, int& I)
{
    std::string s;
    while (I < Len && Data[I] >= 0x20 && Data[I] <= 0x7F)
        s.push_back(static_cast<char>(Data[I++]));
    return s;
}

std::string DeviceTypeRequest(const std::string& TermType, uint8_t NameVerb, const std::string& Name)
{
    std::string msg{char(IAC), char(SB), char(TN3270E), char(TE_DEVICE_TYPE), char(TE_REQUEST)};
    msg += TermType;
    if (!Name.empty()) {
        msg.push_back(char(NameVerb));
        msg += Name;
    }
    msg += {char(IAC), char(SE)};
    return msg;
}

std::string FunctionsMessage(uint8_t Verb, const std::string& Codes)
{
    std::string msg{char(IAC), char(SB), char(TN3270E), char(TE_FUNCTIONS), char(Verb)};
    msg += Codes;
    msg += {char(IAC), char(SE)};
    return msg;
}

std::string FunctionCodes(TOrv3270ExtendedFunctions Set)
{
    std::string codes;
    for (int f = efBindImage; f <= efSysReq; ++f)
        if (Set.Contains(static_cast<TOrv3270ExtendedFunction>(f)))
            codes.push_back(static_cast<char>(f));
    return codes;
}

std::string AnswerFunctionsRequest(TOrv3270ExtendedFunctions& Set, const uint8_t* Data, int Len, int& I)
{
    std::string listed;
    while (I < Len && Data[I] != IAC)
        listed.push_back(static_cast<char>(Data[I++]));
    // A list the session can live with is agreed to (IS); otherwise it proposes the part
    // of it that it supports.
    std::string ours;
    bool acceptable = true;
    for (char c : listed) {
        const uint8_t f = static_cast<uint8_t>(c);
        if (f <= efSysReq && Set.Contains(static_cast<TOrv3270ExtendedFunction>(f)))
            ours.push_back(c);
        else
            acceptable = false;
    }
    if (!acceptable)
        return FunctionsMessage(TE_REQUEST, ours);
    Set = TOrv3270ExtendedFunctions();
    for (char c : listed)
        Set.Include(static_cast<TOrv3270ExtendedFunction>(static_cast<uint8_t>(c)));
    return FunctionsMessage(TE_IS, listed);
}

TOrv3270ExtendedFunctions ReadFunctions(const uint8_t* Data, int Len, int& I)
{
    TOrv3270ExtendedFunctions set;
    while (I < Len && Data[I] != IAC) {
        if (Data[I] <= efSysReq)
            set.Include(static_cast<TOrv3270ExtendedFunction>(Data[I]));
        ++I;
    }
    return set;
}

} // namespace OrvTn3270E

TOrvTn3270ENegotiator::TOrvTn3270ENegotiator(TOrvComApi& Session, TOrvTn3270EDevice& Device, TOrv3270ExtendedFunctions Defaults)
    : FSession(Session), FDevice(Device), FDefaults(Defaults), FFunctions(Defaults)
{
}

void TOrvTn3270ENegotiator::Reset()
{
    std::lock_guard<std::mutex> g(FLock);
    FFunctions = FDefaults;
    FConnectedName.clear();
    FBareRejects = 0;
}

std::string TOrvTn3270ENegotiator::ConnectedName() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FConnectedName;
}

TOrv3270ExtendedFunctions TOrvTn3270ENegotiator::Functions() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FFunctions;
}

void TOrvTn3270ENegotiator::RequestDeviceType(const std::string& Name)
{
    FDevice.Tn3270ESend(DeviceTypeRequest(FDevice.Tn3270ETermType(), FDevice.Tn3270EAssociate() ? TE_ASSOCIATE : TE_CONNECT, Name));
}

void TOrvTn3270ENegotiator::Refused(const std::string& Why)
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FConnectedName.clear();
    }
    FSession.SetLastErrMsg(Why);
    MsgLog(1, "TN3270E device type rejected (" + Why + "); the session ends.");
    FSession.Disconnect();
}

void TOrvTn3270ENegotiator::Negotiate(const uint8_t* Data, int Len)
{
    int i = 1;
    while (i < Len && Data[i] != IAC) {
        const uint8_t code = Data[i];
        const uint8_t next = i + 1 < Len ? Data[i + 1] : 0;
        if (code == TE_SEND) {
            if (next == TE_DEVICE_TYPE)
                return RequestDeviceType(FDevice.Tn3270EDeviceName());
            i += 2;
            continue;
        }
        if (code == TE_DEVICE_TYPE && next == TE_IS) {
            i += 2;
            // The host may confirm another model than the one asked for.
            FDevice.Tn3270EDeviceType(UpperCase(ReadName(Data, Len, i)));
            continue; // the CONNECT that follows is the next item
        }
        if (code == TE_DEVICE_TYPE && next == TE_REJECT) {
            i += 2;
            if (i + 1 < Len && Data[i] == TE_REASON) {
                const std::string reason = RejectReasonText(Data[i + 1]);
                return Refused(reason.empty() ? "Device type rejected, reason " + std::to_string(Data[i + 1]) : reason);
            }
            bool again = false;
            {
                std::lock_guard<std::mutex> g(FLock);
                again = ++FBareRejects > 1;
            }
            // Refused again with the type alone: asking once more would loop.
            if (again)
                return Refused("Device type rejected");
            FDevice.Tn3270EForgetDeviceName();
            return RequestDeviceType("");
        }
        if (code == TE_CONNECT || code == TE_ASSOCIATE) {
            ++i;
            const std::string name = ReadName(Data, Len, i);
            std::string msg;
            {
                std::lock_guard<std::mutex> g(FLock);
                FConnectedName = name;
                msg = FunctionsMessage(TE_REQUEST, FunctionCodes(FFunctions));
            }
            return FDevice.Tn3270ESend(msg);
        }
        if (code == TE_FUNCTIONS && next == TE_REQUEST) {
            i += 2;
            std::string msg;
            {
                std::lock_guard<std::mutex> g(FLock);
                msg = AnswerFunctionsRequest(FFunctions, Data, Len, i);
            }
            return FDevice.Tn3270ESend(msg);
        }
        if (code == TE_FUNCTIONS && next == TE_IS) {
            i += 2;
            const TOrv3270ExtendedFunctions set = ReadFunctions(Data, Len, i);
            std::lock_guard<std::mutex> g(FLock);
            FFunctions = set;
            continue;
        }
        ++i;
    }
}
