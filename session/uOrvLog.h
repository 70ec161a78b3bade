#pragma once
// Process-wide logging: a message log of time-stamped lines and a dump log of titled
// hexadecimal dumps, plus the module settings read from Telnet.ini beside the library.
//
// Every unit logs through MsgLog, DumpLog and SnaDump with a level; a line is written
// only when logging is on and its level is not above the process-wide level
// (1 errors and housekeeping, 2 connection, 4 events and records, 5 status and field
// lists, 6 data dumps). All three are safe from any thread, cheap when the level filters
// them out, and never raise.
//
// Secrets: a dump of bytes that may hold a password (a NEW-ENVIRON reply, the data of a
// non-display field being sent) goes through MaskedDumpLog / MaskedSnaDump with the
// byte ranges of the secret values, never through DumpLog / SnaDump. Log files are
// created with mode 0600.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

class QObject;

// --- module settings (set when the library loads; see InitModuleSettings) -------------

extern std::string gModulePath;  // folder of the library, with a trailing '/'
extern std::string gModuleName;  // the library's file name ("liborvkit.so.0.1.0")
extern std::string gSubServicio; // Telnet.ini section and log-file prefix ("ORVKIT")
extern std::string gLogID;       // gSubServicio + "_"
extern std::string gLogExt;      // "SYS": message log
extern std::string gDumpExt;     // "DMP": dump log
extern std::string gIniFile;     // gModulePath + "Telnet.ini"
extern std::atomic<int> gLogLevel;
// Log folder. SetLoggingDir changes it under the log lock; other threads read it with
// GetLogDir().
extern std::string gLogDir;
extern std::string gAETableFile; // "EbcdicTable"
extern std::string gTermType;    // "TermType", sections "TN3270" and "TN5250" only
// Section "TN3270" only; offered to applications, not consulted by the components.
extern bool gTN3270E_BindImage;
extern bool gTN3270E_DataStreamCtl;
extern bool gTN3270E_Responses;
extern bool gTN3270E_ScsCtlCodes;
extern bool gTN3270E_SysReq;

// The section name for a module file: the file name without a leading "lib" and without
// the ".so" suffix and any version after it, in capitals ("liborvkit.so.0" -> "ORVKIT",
// "orvdesk" -> "ORVDESK"). An empty result when nothing is left.
std::string SubServicioFromModuleName(std::string_view FileName);

// Sets the module variables for the module file ModuleFile, reads Telnet.ini beside it
// and calls SetLogging(gLogLevel). Runs once when the library loads with the library's
// own path; tests call it again with other paths.
void InitModuleSettings(const std::string& ModuleFile);

std::string GetLogDir();

// --- the three log procedures ---------------------------------------------------------

void MsgLog(int Level, std::string_view Text);
// Whether a line of Level would be written now: lets callers skip building costly text.
bool LogActive(int Level);
// Dump with an ASCII character column (bytes shown as they are).
void DumpLog(int Level, std::string_view Title, const void* Buffer, std::size_t Length);
void DumpLog(int Level, std::string_view Title, std::string_view Data);
// Dump with an EBCDIC character column (bytes shown through gEbc2asc).
void SnaDump(int Level, std::string_view Title, const void* Buffer, std::size_t Length);
void SnaDump(int Level, std::string_view Title, std::string_view Data);

// A byte range of a buffer that must not appear in a log.
struct TLogMask {
    std::size_t Offset;
    std::size_t Length;
};
// Data with every byte inside Masks (clipped to Data) replaced by Fill.
std::string MaskBytes(std::string_view Data, std::span<const TLogMask> Masks, char Fill);
// DumpLog / SnaDump of Data with the masked bytes shown as "*" (0x2A in the ASCII form,
// the EBCDIC asterisk 0x5C in the EBCDIC form), so neither column shows them.
void MaskedDumpLog(int Level, std::string_view Title, std::string_view Data, std::span<const TLogMask> Masks);
void MaskedSnaDump(int Level, std::string_view Title, std::string_view Data, std::span<const TLogMask> Masks);

// Level <= 0: logging off (both loggers go; gLogLevel keeps its value). Otherwise
// gLogLevel := Level and both loggers are made anew, in gLogDir (created when only its last
// level is missing) or, when no file can be made there, in the user's data folder, which
// the head of each log file then names. Safe while other threads log.
void SetLogging(int Level);
// gLogDir := Dir, then SetLogging(gLogLevel).
void SetLoggingDir(const std::string& Dir);

// The clock of every time stamp and file date; an empty function restores the system
// clock. For tests.
using TLogClock = std::function<std::chrono::system_clock::time_point()>;
void SetLogClock(TLogClock Clock);

// --- the logger classes ---------------------------------------------------------------

enum THECharLang { clASCII, clEBCDIC };

// A log file. Every file operation of every logger runs under one process-wide lock.
class CLogg {
public:
    CLogg(int Level, std::string FileName);
    virtual ~CLogg();
    CLogg(const CLogg&) = delete;
    CLogg& operator=(const CLogg&) = delete;

    virtual void ChFileLogg(const std::string& Name);
    virtual void ChLevelLogg(int Level);
    virtual void RewindLogg();
    virtual void DumpLogg(int Level, std::string_view Title, const void* Buffer, std::size_t Length);
    virtual void MsgLogg(int Level, std::string_view Text);
    virtual void LoggMsg(int Level, std::string_view Text);

    void SnaDump(int Level, std::string_view Title, const void* Buffer, std::size_t Length);
    void Dump(int Level, std::string_view Title, const void* Buffer, std::size_t Length, THECharLang CharLang);

    bool GetLogOpened() const;
    bool OpenLogFile();
    void CloseLogfile();
    // A line written after the file's head each time it is opened (none when empty).
    void SetHeadNote(std::string Note);

    int Level() const;
    std::string FileName() const;
    std::string ShortName() const;

protected:
    void WriteRaw(std::string_view Bytes);
    void SetFileName(const std::string& Name);

    int FHandle = -1;
    std::string FFileName;
    std::string FShortName;
    std::string FHeadNote;
    int FLevel;
};

// A log file named by folder, base name, date and extension, which moves to a new file
// when the date changes.
class CFechaLogg : public CLogg {
public:
    CFechaLogg(int Level, std::string Dir, std::string BaseName, std::string Ext);

    void ChLevelLogg(int Level) override;
    void RewindLogg() override;
    void DumpLogg(int Level, std::string_view Title, const void* Buffer, std::size_t Length) override;
    void MsgLogg(int Level, std::string_view Text) override;
    void LoggMsg(int Level, std::string_view Text) override;

    void ChDirLogg(const std::string& Dir);
    void ChDateFormat(const std::string& Format);

private:
    void CheckDate();
    std::string MakeFileName() const;

    std::string FDir;
    std::string FBaseName;
    std::string FExt;
    std::string FDateFormat = "ddmmyy";
    int FDate = 0; // yyyymmdd of the current file
};

// --- method entry and exit lines for applications -------------------------------------

class TTraceLog {
public:
    template <class T>
    TTraceLog(const T* Obj, std::string Method, int Level) : TTraceLog(NameOf(Obj), Obj, std::move(Method), nullptr, Level)
    {
    }
    template <class T>
    TTraceLog(const T* Obj, std::string Method, std::string_view Params, int Level)
        : TTraceLog(NameOf(Obj), Obj, std::move(Method), &Params, Level)
    {
    }
    ~TTraceLog();
    TTraceLog(const TTraceLog&) = delete;
    TTraceLog& operator=(const TTraceLog&) = delete;

    void Log(std::string_view Text, int Level) const;
    bool AssignedPtr(const void* P, std::string_view Name, int Level) const;
    bool AssignedIUnk(const void* I, std::string_view Name, int Level) const;
    void LogResultStr(std::string_view Value) const;
    void LogResultInt(long long Value) const;
    void LogResultPtr(const void* Value) const;
    void LogResultBool(bool Value) const;

private:
    TTraceLog(std::string ClassName, const void* Obj, std::string Method, const std::string_view* Params, int Level);

    static std::string ClassNameOf(const QObject* Obj);
    static std::string ClassNameOf(const std::type_info& Type);
    template <class T>
    static std::string NameOf(const T* Obj)
    {
        if (!Obj)
            return "NILObject";
        if constexpr (std::is_base_of_v<QObject, T>)
            return ClassNameOf(static_cast<const QObject*>(Obj));
        else if constexpr (std::is_polymorphic_v<T>)
            return ClassNameOf(typeid(*Obj));
        else
            return ClassNameOf(typeid(T));
    }

    std::string FPrefix;
    int FLevel;
};
