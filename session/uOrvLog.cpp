#include "uOrvLog.h"

#include "ByteString.h"
#include "CLocale.h"
#include "IniFile.h"
#include "ModulePath.h"
#include "uOrvCodePage.h"

#include <QCoreApplication>
#include <QObject>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ORVKIT_VERSION
#define ORVKIT_VERSION ""
#endif

std::string gModulePath;
std::string gModuleName;
std::string gSubServicio;
std::string gLogID;
std::string gLogExt;
std::string gDumpExt;
std::string gIniFile;
constinit std::atomic<int> gLogLevel{0};
std::string gLogDir;
std::string gAETableFile;
std::string gTermType;
constinit bool gTN3270E_BindImage = false;
constinit bool gTN3270E_DataStreamCtl = false;
constinit bool gTN3270E_Responses = false;
constinit bool gTN3270E_ScsCtlCodes = false;
constinit bool gTN3270E_SysReq = false;

namespace {

// The one lock of every logger's file operations. Recursive because the logger
// operations call one another (a message write opens the file, which writes its head).
std::recursive_mutex& LogLock()
{
    static std::recursive_mutex* lock = new std::recursive_mutex; // outlives every logger
    return *lock;
}

// Guarded by LogLock().
struct TLogState {
    std::shared_ptr<CFechaLogg> Msg;
    std::shared_ptr<CFechaLogg> Dump;
    TLogClock Clock;
    bool DefaultDir = true; // gLogDir is the module folder, not a folder someone chose
};
TLogState& State()
{
    static TLogState* state = new TLogState;
    return *state;
}

// Highest level that can reach a logger, -1 with logging off: lets filtered calls
// return without taking the lock.
constinit std::atomic<int> gActiveLevel{-1};

std::chrono::system_clock::time_point Now()
{
    std::lock_guard guard(LogLock());
    return State().Clock ? State().Clock() : std::chrono::system_clock::now();
}

struct TStamp {
    std::tm Tm;
    int Ms;
};

TStamp Stamp(std::chrono::system_clock::time_point t)
{
    const std::time_t secs = std::chrono::system_clock::to_time_t(t);
    TStamp s{};
    localtime_r(&secs, &s.Tm);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    s.Ms = int(ms < 0 ? ms + 1000 : ms);
    return s;
}

// "T:HH.MM.SS.mmm I:ttttt text"
std::string StampedLine(std::string_view Text)
{
    const TStamp s = Stamp(Now());
    char head[64];
    std::snprintf(head, sizeof head, "T:%02d.%02d.%02d.%.3d I:%.5u ", s.Tm.tm_hour, s.Tm.tm_min, s.Tm.tm_sec, s.Ms,
                  unsigned(::gettid()) % 100000u);
    std::string line(head);
    line.append(Text);
    return line;
}

// "1.2", "1.2.3", "1.2.3 Build 4" from a dotted version; "Unknown" without one.
std::string FormatVersion(std::string_view Text)
{
    int v[4] = {0, 0, 0, 0};
    int n = 0;
    bool digit = false;
    for (char c : Text) {
        if (c >= '0' && c <= '9' && n < 4) {
            v[n] = v[n] * 10 + (c - '0');
            digit = true;
        } else if (c == '.' && digit) {
            ++n;
            digit = false;
        } else {
            break;
        }
    }
    if (n == 0 && !digit)
        return "Unknown";
    std::string out = std::to_string(v[0]) + "." + std::to_string(v[1]);
    if (v[2] != 0)
        out += "." + std::to_string(v[2]);
    if (v[3] != 0)
        out += " Build " + std::to_string(v[3]);
    return out;
}

std::string ProgramVersion()
{
    if (!QCoreApplication::instance())
        return "Unknown";
    return FormatVersion(QCoreApplication::applicationVersion().toStdString());
}

// The subset of date and time codes that log file names use.
std::string FormatDate(const std::string& Format, const std::tm& Tm)
{
    std::string out;
    char buf[8];
    const std::string lower = LowerCase(Format);
    for (size_t i = 0; i < Format.size();) {
        const char c = lower[i];
        size_t run = 1;
        while (i + run < Format.size() && lower[i + run] == c)
            ++run;
        int value = -1;
        int width = run >= 2 ? 2 : 1;
        switch (c) {
        case 'd': value = Tm.tm_mday; break;
        case 'm': value = Tm.tm_mon + 1; break;
        case 'h': value = Tm.tm_hour; break;
        case 'n': value = Tm.tm_min; break;
        case 's': value = Tm.tm_sec; break;
        case 'y':
            value = run >= 4 ? Tm.tm_year + 1900 : (Tm.tm_year + 1900) % 100;
            width = run >= 4 ? 4 : 2;
            break;
        default: break;
        }
        if (value < 0) {
            out.append(Format, i, run);
        } else {
            std::snprintf(buf, sizeof buf, "%0*d", width, value);
            out += buf;
        }
        i += run;
    }
    return out;
}

std::string Rule(char c)
{
    return std::string(77, c) + "\r\n";
}

void DumpWith(int Level, std::string_view Title, const void* Buffer, std::size_t Length, THECharLang Lang)
{
    if (Level > gActiveLevel.load(std::memory_order_relaxed))
        return;
    std::lock_guard guard(LogLock());
    if (CFechaLogg* log = State().Dump.get())
        log->Dump(Level, Title, Buffer, Length, Lang);
}

void MaskedDump(int Level, std::string_view Title, std::string_view Data, std::span<const TLogMask> Masks,
                THECharLang Lang)
{
    if (Level > gActiveLevel.load(std::memory_order_relaxed))
        return;
    const std::string masked = MaskBytes(Data, Masks, Lang == clEBCDIC ? '\x5C' : '*');
    DumpWith(Level, Title, masked.data(), masked.size(), Lang);
}

// Module start: settings from Telnet.ini, then logging. The code-page tables need no
// start-up work (they are constant data), so logging may start here.
struct TModuleStart {
    TModuleStart()
    {
        try {
            InitModuleSettings(ModuleFileName());
        } catch (...) {
            // Settings never fail: every value keeps its default.
        }
    }
    ~TModuleStart() { SetLogging(0); }
} gModuleStart;

} // namespace

// --- module settings ------------------------------------------------------------------

std::string SubServicioFromModuleName(std::string_view FileName)
{
    std::string_view name = FileName.substr(FileName.rfind('/') + 1);
    if (name.starts_with("lib"))
        name.remove_prefix(3);
    for (size_t at = name.find(".so"); at != std::string_view::npos; at = name.find(".so", at + 1)) {
        if (at + 3 == name.size() || name[at + 3] == '.') {
            name = name.substr(0, at);
            break;
        }
    }
    return UpperCase(name);
}

void InitModuleSettings(const std::string& ModuleFile)
{
    const size_t slash = ModuleFile.rfind('/');
    const std::string path = slash == std::string::npos ? std::string("./") : ModuleFile.substr(0, slash + 1);
    {
        std::lock_guard guard(LogLock());
        gModulePath = path;
        gModuleName = ModuleFile.substr(slash == std::string::npos ? 0 : slash + 1);
        gSubServicio = SubServicioFromModuleName(gModuleName);
        gLogID = gSubServicio + "_";
        gLogExt = "SYS";
        gDumpExt = "DMP";
        gIniFile = gModulePath + "Telnet.ini";
        gLogDir = gModulePath;
        State().DefaultDir = true;
    }

    const TIniFile ini(gIniFile);
    const std::string& sec = gSubServicio;
    gLogLevel = ini.ReadInteger(sec, "LogLevel", 0);
    if (ini.ValueExists(sec, "LogDir")) {
        std::lock_guard guard(LogLock());
        gLogDir = ini.ReadString(sec, "LogDir", gModulePath);
        State().DefaultDir = false;
    }
    gAETableFile = ini.ReadString(sec, "EbcdicTable", "");
    if (sec == "TN5250")
        gTermType = ini.ReadString(sec, "TermType", "IBM-3179-2-E");
    else if (sec == "TN3270")
        gTermType = ini.ReadString(sec, "TermType", "IBM-3278-2-E");
    if (sec == "TN3270") {
        gTN3270E_BindImage = ini.ReadInteger(sec, "BindImage", 1) == 1;
        gTN3270E_DataStreamCtl = ini.ReadInteger(sec, "DataStreamCtl", 0) == 1;
        gTN3270E_Responses = ini.ReadInteger(sec, "Responses", 1) == 1;
        gTN3270E_ScsCtlCodes = ini.ReadInteger(sec, "ScsCtlCodes", 1) == 1;
        gTN3270E_SysReq = ini.ReadInteger(sec, "SysReq", 1) == 1;
    }
    SetLogging(gLogLevel);
}

std::string GetLogDir()
{
    std::lock_guard guard(LogLock());
    return gLogDir;
}

// --- procedures -----------------------------------------------------------------------

bool LogActive(int Level)
{
    return Level <= gActiveLevel.load(std::memory_order_relaxed);
}

void MsgLog(int Level, std::string_view Text)
{
    if (Level > gActiveLevel.load(std::memory_order_relaxed))
        return;
    std::lock_guard guard(LogLock());
    if (CFechaLogg* log = State().Msg.get())
        log->LoggMsg(Level, Text);
}

void DumpLog(int Level, std::string_view Title, const void* Buffer, std::size_t Length)
{
    DumpWith(Level, Title, Buffer, Length, clASCII);
}

void DumpLog(int Level, std::string_view Title, std::string_view Data)
{
    DumpWith(Level, Title, Data.data(), Data.size(), clASCII);
}

void SnaDump(int Level, std::string_view Title, const void* Buffer, std::size_t Length)
{
    DumpWith(Level, Title, Buffer, Length, clEBCDIC);
}

void SnaDump(int Level, std::string_view Title, std::string_view Data)
{
    DumpWith(Level, Title, Data.data(), Data.size(), clEBCDIC);
}

std::string MaskBytes(std::string_view Data, std::span<const TLogMask> Masks, char Fill)
{
    std::string out(Data);
    for (const TLogMask& m : Masks) {
        if (m.Offset >= out.size())
            continue;
        const size_t n = std::min(m.Length, out.size() - m.Offset);
        out.replace(m.Offset, n, n, Fill);
    }
    return out;
}

void MaskedDumpLog(int Level, std::string_view Title, std::string_view Data, std::span<const TLogMask> Masks)
{
    MaskedDump(Level, Title, Data, Masks, clASCII);
}

void MaskedSnaDump(int Level, std::string_view Title, std::string_view Data, std::span<const TLogMask> Masks)
{
    MaskedDump(Level, Title, Data, Masks, clEBCDIC);
}

namespace {

// Dir when a log file can be made there (a missing last level is created), else the
// user's data folder with Why set to what was wrong with Dir.
std::string LogFolderFor(const std::string& Dir, std::string& Why)
{
    std::string path = Dir;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st {};
    if (path.empty())
        Why = "no folder named";
    else if (::stat(path.c_str(), &st) != 0) {
        // Logs can show host data: a folder made for them is the owner's.
        if (errno != ENOENT || ::mkdir(path.c_str(), 0700) != 0)
            Why = SystemErrorText(errno);
    } else if (!S_ISDIR(st.st_mode))
        Why = "not a folder";
    if (Why.empty() && ::access(path.c_str(), W_OK | X_OK) != 0)
        Why = SystemErrorText(errno);
    return Why.empty() ? Dir : UserDataDir();
}

} // namespace

void SetLogging(int Level)
{
    std::shared_ptr<CFechaLogg> msg, dump;
    if (Level > 0) {
        gLogLevel = Level;
        std::string dir, id, msgExt, dumpExt;
        bool defaultDir;
        {
            std::lock_guard guard(LogLock());
            dir = gLogDir;
            id = gLogID;
            msgExt = gLogExt;
            dumpExt = gDumpExt;
            defaultDir = State().DefaultDir;
        }
        try {
            // An installed library's folder, or a LogDir that cannot be made, is not
            // writable: the logs go to the user's data folder and say so.
            std::string why;
            const std::string used = LogFolderFor(dir, why);
            msg = std::make_shared<CFechaLogg>(Level, used, id, msgExt);
            dump = std::make_shared<CFechaLogg>(Level, used, id, dumpExt);
            if (!why.empty()) {
                const std::string note = "LogDir: " + used + " (the folder \"" + dir + "\" " +
                                         (defaultDir ? "beside the library " : "") + "could not be used: " + why + ")";
                msg->SetHeadNote(note);
                dump->SetHeadNote(note);
            }
        } catch (...) {
            msg.reset();
            dump.reset();
        }
    }
    {
        // Writers reach the loggers only under this lock, so once it is released the old
        // ones are out of their reach; they go with the last reference, here.
        std::lock_guard guard(LogLock());
        State().Msg.swap(msg);
        State().Dump.swap(dump);
        gActiveLevel.store(State().Msg ? Level : -1, std::memory_order_relaxed);
    }
}

void SetLoggingDir(const std::string& Dir)
{
    {
        std::lock_guard guard(LogLock());
        gLogDir = Dir;
        State().DefaultDir = false;
    }
    SetLogging(gLogLevel);
}

void SetLogClock(TLogClock Clock)
{
    std::lock_guard guard(LogLock());
    State().Clock = std::move(Clock);
}

// --- CLogg ----------------------------------------------------------------------------

CLogg::CLogg(int Level, std::string FileName) : FLevel(Level)
{
    SetFileName(FileName);
}

CLogg::~CLogg()
{
    CloseLogfile();
}

void CLogg::SetFileName(const std::string& Name)
{
    FFileName = Name;
    FShortName = Name.substr(Name.rfind('/') + 1);
}

int CLogg::Level() const
{
    std::lock_guard guard(LogLock());
    return FLevel;
}

std::string CLogg::FileName() const
{
    std::lock_guard guard(LogLock());
    return FFileName;
}

std::string CLogg::ShortName() const
{
    std::lock_guard guard(LogLock());
    return FShortName;
}

bool CLogg::GetLogOpened() const
{
    std::lock_guard guard(LogLock());
    return FHandle >= 0;
}

bool CLogg::OpenLogFile()
{
    std::lock_guard guard(LogLock());
    if (FHandle >= 0)
        return true;
    if (FLevel == 0)
        return false;
    // Logs can show host data: only the owner may read them.
    FHandle = ::open(FFileName.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (FHandle < 0)
        return false;
    ::lseek(FHandle, 0, SEEK_END);
    WriteRaw("ExeName: " + ProgramFileName() + " [v " + ProgramVersion() + "]\r\n");
    WriteRaw("LibName: " + ModuleFileName() + " [v " + FormatVersion(ORVKIT_VERSION) + "]\r\n");
    if (!FHeadNote.empty())
        WriteRaw(FHeadNote + "\r\n");
    return true;
}

void CLogg::SetHeadNote(std::string Note)
{
    std::lock_guard guard(LogLock());
    FHeadNote = std::move(Note);
}

void CLogg::CloseLogfile()
{
    std::lock_guard guard(LogLock());
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
}

void CLogg::WriteRaw(std::string_view Bytes)
{
    // Results are not checked: a log write that fails is lost, nothing more.
    size_t done = 0;
    while (done < Bytes.size()) {
        const ssize_t n = ::write(FHandle, Bytes.data() + done, Bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
}

void CLogg::ChFileLogg(const std::string& Name)
{
    std::lock_guard guard(LogLock());
    CloseLogfile();
    SetFileName(Name);
    OpenLogFile();
}

void CLogg::ChLevelLogg(int Level)
{
    std::lock_guard guard(LogLock());
    if (FHandle >= 0) {
        LoggMsg(1, "Cambio de Nivel de Level");
        LoggMsg(1, "Level anterior: " + std::to_string(FLevel));
        LoggMsg(1, "Level nuevo   : " + std::to_string(Level));
    }
    FLevel = Level;
}

void CLogg::RewindLogg()
{
    std::lock_guard guard(LogLock());
    if (OpenLogFile())
        ::lseek(FHandle, 0, SEEK_SET);
}

void CLogg::DumpLogg(int Level, std::string_view Title, const void* Buffer, std::size_t Length)
{
    Dump(Level, Title, Buffer, Length, clASCII);
}

void CLogg::SnaDump(int Level, std::string_view Title, const void* Buffer, std::size_t Length)
{
    Dump(Level, Title, Buffer, Length, clEBCDIC);
}

void CLogg::MsgLogg(int Level, std::string_view Text)
{
    std::lock_guard guard(LogLock());
    if (Level > FLevel || !OpenLogFile())
        return;
    std::string line(Text);
    line += "\r\n";
    WriteRaw(line);
}

void CLogg::LoggMsg(int Level, std::string_view Text)
{
    std::lock_guard guard(LogLock());
    if (Level > FLevel)
        return;
    CLogg::MsgLogg(Level, StampedLine(Text));
}

void CLogg::Dump(int Level, std::string_view Title, const void* Buffer, std::size_t Length, THECharLang CharLang)
{
    std::lock_guard guard(LogLock());
    if (Level > FLevel || !OpenLogFile())
        return;
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(400 + (Length / 16 + 1) * 80);
    out += Rule('=');
    out += StampedLine(Title);
    out += "\r\n";
    out += Rule('=');
    out += "ADDRESS  |";
    for (int i = 0; i < 16; ++i) {
        out += ' ';
        out += '0';
        out += kDigits[i];
    }
    out += " | 0123456789ABCDEF\r\n";
    out += Rule('=');

    const auto* bytes = static_cast<const unsigned char*>(Buffer);
    const TCodeTable& ebc = gEbc2asc.Get();
    char offset[24]; // up to sixteen digits
    for (std::size_t row = 0; row < Length; row += 16) {
        std::snprintf(offset, sizeof offset, "%08zX", row);
        out += offset;
        out += " |";
        std::string chars;
        for (std::size_t i = row; i < row + 16; ++i) {
            out += ' ';
            if (i < Length) {
                const unsigned char b = bytes[i];
                out += kDigits[b >> 4];
                out += kDigits[b & 15];
                const unsigned char c = CharLang == clEBCDIC ? ebc[b] : b;
                chars += c < 0x20 ? '.' : char(c);
            } else {
                out += "  ";
                chars += ' ';
            }
        }
        out += " | ";
        out += chars;
        out += "\r\n";
    }
    out += Rule('=');
    out += "\r\n";
    WriteRaw(out);
}

// --- CFechaLogg -----------------------------------------------------------------------

CFechaLogg::CFechaLogg(int Level, std::string Dir, std::string BaseName, std::string Ext)
    : CLogg(Level, std::string()), FDir(std::move(Dir)), FBaseName(std::move(BaseName)), FExt(Ext.substr(0, 255))
{
    const TStamp s = Stamp(Now());
    FDate = (s.Tm.tm_year + 1900) * 10000 + (s.Tm.tm_mon + 1) * 100 + s.Tm.tm_mday;
    SetFileName(MakeFileName());
}

std::string CFechaLogg::MakeFileName() const
{
    std::tm tm{};
    tm.tm_year = FDate / 10000 - 1900;
    tm.tm_mon = FDate / 100 % 100 - 1;
    tm.tm_mday = FDate % 100;
    std::string name = FDir;
    if (name.empty() || name.back() != '/')
        name += '/';
    return name + FBaseName + FormatDate(FDateFormat, tm) + "." + FExt;
}

void CFechaLogg::CheckDate()
{
    std::lock_guard guard(LogLock());
    const TStamp s = Stamp(Now());
    const int today = (s.Tm.tm_year + 1900) * 10000 + (s.Tm.tm_mon + 1) * 100 + s.Tm.tm_mday;
    if (today != FDate) {
        FDate = today;
        ChFileLogg(MakeFileName());
    }
}

void CFechaLogg::ChLevelLogg(int Level)
{
    std::lock_guard guard(LogLock());
    CheckDate();
    CLogg::ChLevelLogg(Level);
}

void CFechaLogg::RewindLogg()
{
    std::lock_guard guard(LogLock());
    CheckDate();
    CLogg::RewindLogg();
}

void CFechaLogg::DumpLogg(int Level, std::string_view Title, const void* Buffer, std::size_t Length)
{
    std::lock_guard guard(LogLock());
    CheckDate();
    CLogg::DumpLogg(Level, Title, Buffer, Length);
}

void CFechaLogg::MsgLogg(int Level, std::string_view Text)
{
    std::lock_guard guard(LogLock());
    CheckDate();
    CLogg::MsgLogg(Level, Text);
}

void CFechaLogg::LoggMsg(int Level, std::string_view Text)
{
    std::lock_guard guard(LogLock());
    if (Level > FLevel)
        return;
    CheckDate();
    CLogg::LoggMsg(Level, Text);
}

void CFechaLogg::ChDirLogg(const std::string& Dir)
{
    std::lock_guard guard(LogLock());
    const bool open = FHandle >= 0;
    const std::string old = FDir;
    auto note = [&] {
        LoggMsg(1, "Cambio de Directorio de Log");
        LoggMsg(1, "Dir anterior: " + old);
        LoggMsg(1, "Dir nuevo   : " + Dir);
    };
    if (open)
        note();
    FDir = Dir;
    if (open) {
        ChFileLogg(MakeFileName());
        note();
    } else {
        SetFileName(MakeFileName());
    }
}

void CFechaLogg::ChDateFormat(const std::string& Format)
{
    std::lock_guard guard(LogLock());
    FDateFormat = Format;
    if (FHandle >= 0)
        ChFileLogg(MakeFileName());
    else
        SetFileName(MakeFileName());
}

// --- TTraceLog ------------------------------------------------------------------------

namespace {
std::string HexOf(const void* P)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(P)));
    return buf;
}
} // namespace

std::string TTraceLog::ClassNameOf(const QObject* Obj)
{
    const char* name = Obj->metaObject() ? Obj->metaObject()->className() : nullptr;
    return name && *name ? std::string(name) : std::string("UnknownClass");
}

std::string TTraceLog::ClassNameOf(const std::type_info& Type)
{
    int status = 0;
    char* name = abi::__cxa_demangle(Type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name ? std::string(name) : std::string("UnknownClass");
    std::free(name);
    return out;
}

TTraceLog::TTraceLog(std::string ClassName, const void* Obj, std::string Method, const std::string_view* Params,
                     int Level)
    : FPrefix(ClassName + "(" + HexOf(Obj) + ")." + Method), FLevel(Level)
{
    if (Params)
        MsgLog(FLevel, FPrefix + "(" + std::string(*Params) + ")- Entry Point");
    else
        MsgLog(FLevel, FPrefix + " - Entry Point");
}

TTraceLog::~TTraceLog()
{
    MsgLog(FLevel, FPrefix + " - Exit Point");
}

void TTraceLog::Log(std::string_view Text, int Level) const
{
    MsgLog(Level, FPrefix + " - " + std::string(Text));
}

bool TTraceLog::AssignedPtr(const void* P, std::string_view Name, int Level) const
{
    if (!P)
        MsgLog(Level, FPrefix + " - " + std::string(Name) + " is nil");
    return P != nullptr;
}

bool TTraceLog::AssignedIUnk(const void* I, std::string_view Name, int Level) const
{
    return AssignedPtr(I, Name, Level);
}

void TTraceLog::LogResultStr(std::string_view Value) const
{
    MsgLog(FLevel, FPrefix + " - Result = " + std::string(Value));
}

void TTraceLog::LogResultInt(long long Value) const
{
    MsgLog(FLevel, FPrefix + " - Result = " + std::to_string(Value));
}

void TTraceLog::LogResultPtr(const void* Value) const
{
    MsgLog(FLevel, FPrefix + " - Result = " + HexOf(Value));
}

void TTraceLog::LogResultBool(bool Value) const
{
    MsgLog(FLevel, FPrefix + " - Result = " + std::string(Value ? "True" : "False"));
}
