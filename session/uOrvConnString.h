#pragma once
// The connection string: a host, then items ";KEY=value".
//
//  - The host is the text before the first ";". A value runs to the next ";" or the end,
//    so it can never hold a ";" (no quoting, no escaping); keys are compared without case.
//  - Each session kind knows its own keys (ConnKeys) and resets its own defaults first
//    (ConnDefaults); a session's SetConnString stores the text, applies the defaults, sets
//    the host and then handles each item that ForEachConnItem hands it.
//  - The connection dialog builds a string from its controls with BuildConnParam and
//    reads one back with ReadConnParam; both live here so the syntax exists once.

#include "Exception.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TConnKey {
    TBL,
    CP,
    DBG,
    TRM,
    PORT,
    DEV,
    EXT,
    GWE,
    GWPORT,
    GWIP,
    GWUSR,
    GWPWD,
    SSL,
    USR,
    PWD,
    MSGQNAME,
    MSGQLIB,
    WSCSTLIB,
    MFRTYPMDL,
    PPRSRC1,
    ENVELOPE,
    KA,
};

// The readers of connection strings: the four session classes and the connection dialog.
enum class TConnKind { Tn3270E, Tn5250, Tn3812, Tn3287, Dialog };

// "TBL", "CP", ...
const char* ConnKeyName(TConnKey Key);
// The keys a kind honours, in the order they are compared.
const std::vector<TConnKey>& ConnKeys(TConnKind Kind);
// Whether the value of Key has the blanks around it removed before use.
bool ConnKeyTrimmed(TConnKey Key);

// What SetConnString resets before reading the items. Everything else keeps its value.
struct TConnDefaults {
    int Port = 23;
    bool ClearDeviceName = true;
    // Index in the session's terminal-type list to select; -1 keeps the current type.
    int TermTypeIndex = -1;
    // Set for the kinds that reset Extended.
    std::optional<bool> Extended;
    std::string CodePage = "United States [CP037/2]";
    bool ClearUserAndPassword = false;
    bool ClearGatewayAddressAndPort = false;
};
const TConnDefaults& ConnDefaults(TConnKind Kind);

// The text before the first ";" (the whole text when there is none).
std::string ConnStringHost(std::string_view Text);

// Walks the items: for each ";"-separated part (the host part included) that begins with
// one of Kind's keys and "=", Handle(key, value) with the value trimmed when the key says
// so. Unknown parts are skipped; a key given twice is handled twice.
void ForEachConnItem(std::string_view Text, TConnKind Kind, const std::function<void(TConnKey, const std::string&)>& Handle);

// Values as the sessions read them.
int ConnIntValue(std::string_view Value, int Default); // a whole number, else Default
bool ConnYes(std::string_view Value);                   // "Y" in any case

// The connection string with the values of USR, PWD, GWUSR and GWPWD replaced by "****",
// for logs and traces.
std::string MaskConnString(std::string_view Text);

// False when Value cannot be a connection-string value (it holds ";").
bool ConnValueValid(std::string_view Value);

// ---------------------------------------------------------------------------------------
// The connection dialog's side.

// The controls of the connection dialog as text and flags.
struct TConnParams {
    std::string SessionKind = "TN3270"; // "TN3270", "TN5250", "TN3287", "TN3812"
    bool Web = false;                   // the web box
    std::string WebUrl;
    std::string Address;
    std::string Port = "23";
    std::string TermType;
    std::string DeviceName;
    bool KeepAlive = false;
    bool Debug = false;
    bool Extended = true;
    std::string User;
    std::string Password;
    bool Ssl = false;
    std::string MsgQName, MsgQLib, WscstLib, MfrTypMdl, PaperSource, Envelope;
    std::string CodePage = "United States [CP037/2]";
    std::string TableFile = "Default";
};

// The control a refused value came from, so the dialog can focus it.
enum class TConnField { Address, Port, TermType, DeviceName, User, Password, MsgQName, MsgQLib, WscstLib, MfrTypMdl, PaperSource, Envelope, CodePage, TableFile, WebUrl };

class EConnParamError : public Exception {
public:
    explicit EConnParamError(TConnField Field) : Exception("Invalid input value"), FField(Field) {}
    TConnField Field() const { return FField; }

private:
    TConnField FField;
};

// The terminal type a session kind starts with: "IBM-3278-2", "IBM-3179-2", "IBM-3287-1", "IBM-3812-1".
std::string DefaultTermType(std::string_view SessionKind);

// The dialog's string. EConnParamError ("Invalid input value") for a blank address, a port
// that is not all digits, or any value holding ";".
std::string BuildConnParam(const TConnParams& Params);

// The dialog's controls from a string. Start holds the reset controls (keep-alive from the
// session, session kind). CodePage and TermType come back as written; the dialog selects
// the matching list line or falls back to its default. Gateway values are dropped.
TConnParams ReadConnParam(std::string_view Text, const TConnParams& Start);
