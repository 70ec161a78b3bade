#pragma once
// The connection dialog without its widgets: the values of its controls, the lists they
// choose from, and the reading and building of connection strings. The dialog copies
// these values to and from its controls; tests use this class alone.
//
// Beyond what the dialog shows, a string read here keeps its gateway items (GWE, GWIP,
// GWPORT, GWUSR, GWPWD): they go back out at the end of the built string. A value that
// no list line matches (a code page, a paper source, an envelope) stays chosen as it was
// written instead of silently becoming another line.

#include "uOrvConnString.h"

#include <string>
#include <utility>
#include <vector>

class TOrvConnDlgModel {
public:
    // The terminal types a session kind offers, the first being its default.
    static const std::vector<std::string>& TermTypes(const std::string& SessionKind);
    // The lines of the code-page list ("United States [CP037/2]", ...).
    static const std::vector<std::string>& CodePageLines();
    static const std::vector<std::string>& PaperSources();
    static const std::vector<std::string>& Envelopes();
    static constexpr const char* DefaultCodePage = "United States [CP037/2]";

    // The list line a written code page stands for: the line itself (any case), or for a
    // number or "CPnnn" the first line of the same table ("1141", "CP1141", "037/2").
    // Empty when no line matches.
    static std::string CodePageLineFor(const std::string& Value);

    // The controls reset for a session kind (InitControls): empty address, port 23, the
    // kind's first terminal type, the default code page, table "Default", KeepAlive given.
    void Reset(const std::string& SessionKind, bool KeepAlive);

    // Reads a connection string into the values (stored as ConnString()). Every value not
    // in the string takes its default first.
    void SetConnParam(const std::string& Text);
    // Builds the string from the values (stored as ConnString()). EConnParamError
    // ("Invalid input value", with the offending control) for a blank address, a port not
    // all digits, or a ";" in any value.
    std::string GetConnParam();

    const std::string& ConnString() const { return FConnString; }
    void SetConnString(const std::string& Value) { FConnString = Value; }

    const std::string& SessionKind() const { return FSessionKind; }
    bool SessionKeepAlive() const { return FSessionKeepAlive; }
    void SetSessionKeepAlive(bool Value) { FSessionKeepAlive = Value; }

    // The values of the controls. CodePage, TermType, PaperSource and Envelope hold the
    // chosen line's text.
    TConnParams& Params() { return FParams; }
    const TConnParams& Params() const { return FParams; }

    // The list a combo box shows: the fixed lines, plus the chosen value when no line
    // holds it. The index of the chosen value in that list.
    std::vector<std::string> CodePageList() const { return WithValue(CodePageLines(), FParams.CodePage); }
    std::vector<std::string> PaperList() const { return WithValue(PaperSources(), FParams.PaperSource); }
    std::vector<std::string> EnvelopeList() const { return WithValue(Envelopes(), FParams.Envelope); }
    static int IndexIn(const std::vector<std::string>& List, const std::string& Value);

    // Gateway items as read, in order (each key once, its last value).
    const std::vector<std::pair<TConnKey, std::string>>& Gateway() const { return FGateway; }

private:
    TConnParams Defaults() const;
    static std::vector<std::string> WithValue(const std::vector<std::string>& Lines, const std::string& Value);

    std::string FSessionKind = "TN3270";
    bool FSessionKeepAlive = false;
    TConnParams FParams;
    std::vector<std::pair<TConnKey, std::string>> FGateway;
    std::string FConnString;
};
