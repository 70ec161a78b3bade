#include "uOrvCodePage.h"
#include "uOrvLog.h"

#include "IniFile.h"
#include "ModulePath.h"
#include "Stream.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::string_literals;

namespace {

using Clock = std::chrono::system_clock;

Clock::time_point At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return Clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

std::string ThreadTag()
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "I:%.5u", unsigned(::gettid()) % 100000u);
    return buf;
}

bool Exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::string Read(const std::string& path)
{
    return Exists(path) ? LoadFileBytes(path) : std::string();
}

// The file without the two head lines that every newly opened log starts with.
std::string Body(const std::string& path)
{
    std::string text = Read(path);
    for (int i = 0; i < 2; ++i) {
        const size_t eol = text.find("\r\n");
        if (eol == std::string::npos)
            return "<no head>";
        text.erase(0, eol + 2);
    }
    return text;
}

// Logging into a fresh folder at a fixed time; everything back to normal afterwards.
class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        TCodeTable asc, ebc;
        LoadTable("CP037/2", asc, ebc); // the EBCDIC column shows the default table
        Now = At(2024, 3, 9, 13, 45, 7, 89);
        SetLogClock([this] { return Now.load(); });
        SetLoggingDir(DirPath());
        SetLogging(5);
    }
    void TearDown() override
    {
        SetLogging(0);
        SetLogClock(nullptr);
        InitModuleSettings(ModuleFileName());
    }
    std::string DirPath() const { return Dir.path().toStdString(); }
    std::string MsgFile(const char* date = "090324") const { return DirPath() + "/" + gLogID + date + ".SYS"; }
    std::string DumpFile(const char* date = "090324") const { return DirPath() + "/" + gLogID + date + ".DMP"; }

    QTemporaryDir Dir;
    std::atomic<Clock::time_point> Now;
};

const std::string kRule = std::string(77, '=') + "\r\n";
const std::string kHeader = "ADDRESS  | 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F | 0123456789ABCDEF\r\n";

std::string Block(const std::string& title, const std::string& rows)
{
    return kRule + "T:13.45.07.089 " + ThreadTag() + " " + title + "\r\n" + kRule + kHeader + kRule + rows + kRule +
           "\r\n";
}

TEST_F(Log, DumpTextsInBothForms)
{
    const struct {
        const char* Title;
        std::string Data;
        THECharLang Lang;
        std::string Rows;
    } cases[] = {
        {"empty", "", clASCII, ""},
        {"sixteen", "Hello, world!\n\x00\xE9"s, clASCII,
         "00000000 | 48 65 6C 6C 6F 2C 20 77 6F 72 6C 64 21 0A 00 E9 | Hello, world!..\xE9\r\n"},
        {"sixteen ebcdic", Hex("C8 85 93 93 96 6B 40 A6 96 99 93 84 5A 25 00 4A"), clEBCDIC,
         "00000000 | C8 85 93 93 96 6B 40 A6 96 99 93 84 5A 25 00 4A | Hello, world!..\xA2\r\n"},
        {"twenty", Hex("C1 C2 C3 40 81 82 83 4B F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 4A 25"), clEBCDIC,
         "00000000 | C1 C2 C3 40 81 82 83 4B F0 F1 F2 F3 F4 F5 F6 F7 | ABC abc.01234567\r\n"
         "00000010 | F8 F9 4A 25                                     | 89\xA2.            \r\n"},
        {"twenty ascii", Hex("C1 C2 C3 40 81 82 83 4B F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 4A 25"), clASCII,
         "00000000 | C1 C2 C3 40 81 82 83 4B F0 F1 F2 F3 F4 F5 F6 F7 | \xC1\xC2\xC3@\x81\x82\x83K\xF0\xF1\xF2\xF3\xF4\xF5\xF6\xF7\r\n"
         "00000010 | F8 F9 4A 25                                     | \xF8\xF9J%            \r\n"},
        {"empty ebcdic", "", clEBCDIC, ""},
    };
    std::string expected;
    for (const auto& c : cases) {
        if (c.Lang == clASCII)
            DumpLog(5, c.Title, c.Data);
        else
            SnaDump(5, c.Title, c.Data.data(), c.Data.size());
        expected += Block(c.Title, c.Rows);
    }
    EXPECT_EQ(Body(DumpFile()), expected);
    EXPECT_FALSE(Exists(MsgFile())) << "a dump does not open the message log";
}

TEST_F(Log, MessageLineAndFileHead)
{
    MsgLog(1, "connected to host");
    const std::string text = Read(MsgFile());
    const std::string head = "ExeName: " + ProgramFileName() + " [v Unknown]\r\nLibName: " + ModuleFileName() +
                             " [v 0.1]\r\n";
    EXPECT_EQ(text, head + "T:13.45.07.089 " + ThreadTag() + " connected to host\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(MsgFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Log, LevelFilter)
{
    const struct {
        int Logging; // 0: off
        int Line;
        bool Written;
    } cases[] = {
        {5, 6, false}, {5, 5, true}, {5, 1, true}, {5, 0, true}, {1, 2, false},
        {0, 0, false}, {0, 1, false}, {9, 9, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Logging) + "/" + std::to_string(c.Line));
        SetLogging(c.Logging);
        const std::string line = "line " + std::to_string(n++);
        MsgLog(c.Line, line);
        DumpLog(c.Line, line, "x");
        EXPECT_EQ(Read(MsgFile()).find(line) != std::string::npos, c.Written);
        EXPECT_EQ(Read(DumpFile()).find(line) != std::string::npos, c.Written);
    }
    // Logging off keeps the level for the next SetLoggingDir.
    SetLogging(3);
    SetLogging(0);
    EXPECT_EQ(gLogLevel, 3);
}

TEST_F(Log, LoggingOffCreatesNoFile)
{
    SetLogging(0);
    MsgLog(0, "nothing");
    MsgLog(1, "nothing");
    SnaDump(1, "nothing", "abc");
    EXPECT_TRUE(std::filesystem::is_empty(DirPath()));
    // A logger of level 0 never opens its file, whatever the level of the line.
    CFechaLogg zero(0, DirPath(), "Z_", "SYS");
    zero.LoggMsg(0, "x");
    zero.Dump(0, "x", "abc", 3, clASCII);
    EXPECT_FALSE(zero.GetLogOpened());
    EXPECT_TRUE(std::filesystem::is_empty(DirPath()));
}

TEST_F(Log, MessageLogMovesToANewFileAfterMidnightDumpLogStays)
{
    Now = At(2024, 3, 9, 23, 59, 59, 500);
    SetLogging(5); // loggers take the date now
    MsgLog(1, "before midnight");
    DumpLog(1, "dump before", "a");
    Now = At(2024, 3, 10, 0, 0, 0, 250);
    MsgLog(1, "after midnight");
    DumpLog(1, "dump after", "b");

    EXPECT_NE(Read(MsgFile("090324")).find("T:23.59.59.500 " + ThreadTag() + " before midnight\r\n"), std::string::npos);
    EXPECT_EQ(Read(MsgFile("090324")).find("after midnight"), std::string::npos);
    const std::string next = Read(MsgFile("100324"));
    EXPECT_EQ(next.rfind("ExeName: ", 0), 0u) << "the new file starts with its head";
    EXPECT_NE(next.find("T:00.00.00.250 " + ThreadTag() + " after midnight\r\n"), std::string::npos);

    const std::string dumps = Read(DumpFile("090324"));
    EXPECT_NE(dumps.find("dump before"), std::string::npos);
    EXPECT_NE(dumps.find("dump after"), std::string::npos);
    EXPECT_FALSE(Exists(DumpFile("100324")));

    // Setting logging up again moves the dump log to the day's file.
    SetLogging(5);
    DumpLog(1, "dump next day", "c");
    EXPECT_NE(Read(DumpFile("100324")).find("dump next day"), std::string::npos);
}

TEST_F(Log, MaskedDumpsHideTheSecretInBothColumns)
{
    // An ASCII buffer with a password, and the same in EBCDIC ("SECRET" = E2 C5 C3 D9 C5 E3).
    const std::string ascii = "USER=bob PASS=SECRET;";
    const TLogMask mask[] = {{14, 6}, {100, 5}}; // the second lies outside and is ignored
    MaskedDumpLog(1, "ascii", ascii, mask);
    const std::string ebc = Hex("E4 E2 C5 D9 7E E2 C5 C3 D9 C5 E3 5E");
    const TLogMask ebcMask[] = {{5, 6}};
    MaskedSnaDump(1, "ebcdic", ebc, ebcMask);

    const std::string text = Body(DumpFile());
    EXPECT_EQ(text.find("SECRET"), std::string::npos);
    EXPECT_EQ(text.find("53 45 43 52 45 54"), std::string::npos);
    EXPECT_EQ(text.find("E2 C5 C3 D9 C5 E3"), std::string::npos);
    EXPECT_NE(text.find("| 55 53 45 52 3D 62 6F 62 20 50 41 53 53 3D 2A 2A | USER=bob PASS=**"), std::string::npos);
    EXPECT_NE(text.find("| 2A 2A 2A 2A 3B"), std::string::npos);
    EXPECT_NE(text.find("| E4 E2 C5 D9 7E 5C 5C 5C 5C 5C 5C 5E             | USER=******;    "), std::string::npos);
    EXPECT_EQ(MaskBytes("abcdef", std::initializer_list<TLogMask>{{4, 99}, {0, 1}}, '#'), "#bcd##");
}

TEST_F(Log, LevelAndFolderChangesAreRecorded)
{
    QTemporaryDir other;
    CFechaLogg log(5, DirPath(), "X_", "SYS");
    log.LoggMsg(1, "first");
    log.ChLevelLogg(2);
    EXPECT_EQ(log.Level(), 2);
    log.ChDirLogg(other.path().toStdString());
    const std::string stamp = "T:13.45.07.089 " + ThreadTag() + " ";
    const std::string levelLines = stamp + "Cambio de Nivel de Level\r\n" + stamp + "Level anterior: 5\r\n" + stamp +
                                   "Level nuevo   : 2\r\n";
    const std::string dirLines = stamp + "Cambio de Directorio de Log\r\n" + stamp + "Dir anterior: " + DirPath() +
                                 "\r\n" + stamp + "Dir nuevo   : " + other.path().toStdString() + "\r\n";
    EXPECT_EQ(Body(DirPath() + "/X_090324.SYS"), stamp + "first\r\n" + levelLines + dirLines);
    EXPECT_EQ(Body(other.path().toStdString() + "/X_090324.SYS"), dirLines);
    EXPECT_EQ(log.ShortName(), "X_090324.SYS");
    log.ChDateFormat("yyyy-mm-dd");
    EXPECT_EQ(log.ShortName(), "X_2024-03-09.SYS");
}

TEST_F(Log, RewindWritesFromTheStart)
{
    CFechaLogg log(5, DirPath(), "R_", "SYS");
    log.MsgLogg(1, "a long line that will be partly overwritten");
    log.RewindLogg();
    log.MsgLogg(1, "short");
    EXPECT_EQ(Read(DirPath() + "/R_090324.SYS").rfind("short\r\n", 0), 0u);
}

TEST_F(Log, TraceLogLines)
{
    QObject obj;
    {
        TTraceLog t(&obj, "Connect", "host, 23", 1);
        t.Log("working", 1);
        EXPECT_FALSE(t.AssignedPtr(nullptr, "Socket", 1));
        EXPECT_TRUE(t.AssignedPtr(&obj, "Self", 1));
        t.LogResultBool(true);
        t.LogResultInt(-3);
    }
    {
        const QObject* none = nullptr;
        TTraceLog t(none, "Free", 1);
    }
    char addr[32];
    std::snprintf(addr, sizeof addr, "%lX", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&obj)));
    const std::string p = "QObject(" + std::string(addr) + ").Connect";
    const std::string s = "T:13.45.07.089 " + ThreadTag() + " ";
    EXPECT_EQ(Body(MsgFile()), s + p + "(host, 23)- Entry Point\r\n" + s + p + " - working\r\n" + s + p +
                                   " - Socket is nil\r\n" + s + p + " - Result = True\r\n" + s + p +
                                   " - Result = -3\r\n" + s + p + " - Exit Point\r\n" + s +
                                   "NILObject(0).Free - Entry Point\r\n" + s + "NILObject(0).Free - Exit Point\r\n");
}

TEST(LogSettings, SectionNameFromTheModuleFile)
{
    const struct {
        const char* File;
        const char* Section;
    } cases[] = {
        {"/usr/lib/liborvkit.so", "ORVKIT"}, {"liborvkit.so.0.1.0", "ORVKIT"}, {"/x/libTN3270.so", "TN3270"},
        {"/opt/bin/orvdesk", "ORVDESK"},     {"lib.so", ""},                   {"libtn5250.so.1", "TN5250"},
        {"libso.so", "SO"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SubServicioFromModuleName(c.File), c.Section) << c.File;
}

TEST(LogSettings, TelnetIniStartsLoggingInItsFolder)
{
    QTemporaryDir module, logs;
    const std::string moduleDir = module.path().toStdString() + "/";
    {
        TIniFile ini(moduleDir + "Telnet.ini");
        ini.WriteInteger("tn3270", "LogLevel", 5);
        ini.WriteString("TN3270", "LogDir", logs.path().toStdString());
        ini.WriteString("TN3270", "EbcdicTable", "tables\\my.tbl");
        ini.WriteInteger("TN3270", "Responses", 0);
        ini.UpdateFile();
    }
    InitModuleSettings(moduleDir + "libTN3270.so");
    EXPECT_EQ(gSubServicio, "TN3270");
    EXPECT_EQ(gLogID, "TN3270_");
    EXPECT_EQ(gModulePath, moduleDir);
    EXPECT_EQ(gModuleName, "libTN3270.so");
    EXPECT_EQ(gLogLevel, 5);
    EXPECT_EQ(GetLogDir(), logs.path().toStdString());
    EXPECT_EQ(gAETableFile, "tables\\my.tbl");
    EXPECT_EQ(gTermType, "IBM-3278-2-E");
    EXPECT_TRUE(gTN3270E_BindImage);
    EXPECT_FALSE(gTN3270E_DataStreamCtl);
    EXPECT_FALSE(gTN3270E_Responses);
    EXPECT_TRUE(gTN3270E_SysReq);
    MsgLog(5, "first line");
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(logs.path().toStdString()))
        found = found || (e.path().filename().string().rfind("TN3270_", 0) == 0 && e.path().extension() == ".SYS");
    EXPECT_TRUE(found);
    SetLogging(0);

    // Without the file: defaults, logging off, logs beside the module.
    QTemporaryDir bare;
    gLogLevel = 0;
    InitModuleSettings(bare.path().toStdString() + "/libTN5250.so");
    EXPECT_EQ(gLogLevel, 0);
    EXPECT_EQ(gTermType, "IBM-3179-2-E");
    EXPECT_EQ(GetLogDir(), bare.path().toStdString() + "/");
    MsgLog(0, "nothing");
    EXPECT_TRUE(std::filesystem::is_empty(bare.path().toStdString()));

    InitModuleSettings(ModuleFileName());
}

TEST(LogSettings, ALogDirThatCannotBeUsedFallsBackAndSaysWhere)
{
    QTemporaryDir base, data;
    const std::string root = base.path().toStdString();
    SaveFileAtomically(root + "/plain-file", "not a folder");
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData ? oldData : "";
    setenv("XDG_DATA_HOME", data.path().toStdString().c_str(), 1);
    const std::string dataLogs = data.path().toStdString() + "/orvkit/";
    struct TCase {
        const char* What;
        std::string Dir;
        bool Used; // the logs are in Dir, else in the data folder
    };
    const TCase cases[] = {
        {"a missing folder in an existing one is made", root + "/logs", true},
        {"a folder whose parent is missing", root + "/no/such/logs", false},
        {"a file where the folder should be", root + "/plain-file", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        SetLoggingDir(c.Dir);
        SetLogging(1);
        MsgLog(1, c.What);
        SetLogging(0);
        EXPECT_EQ(GetLogDir(), c.Dir) << "the setting stays as it was given";
        const std::string folder = c.Used ? c.Dir + "/" : dataLogs;
        std::string text;
        if (std::filesystem::is_directory(folder))
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.path().extension() == ".SYS")
                    text += LoadFileBytes(e.path().string());
        EXPECT_NE(text.find(c.What), std::string::npos) << folder;
        const std::string note = "LogDir: " + dataLogs + " (the folder \"" + c.Dir + "\" could not be used: ";
        EXPECT_EQ(text.find(note) != std::string::npos, !c.Used) << text;
        if (!c.Used)
            std::filesystem::remove_all(dataLogs);
    }
    struct stat st {};
    ASSERT_EQ(::stat((root + "/logs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    if (oldData)
        setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
    InitModuleSettings(ModuleFileName());
}

// Writers on several threads while the level, the folder and the code page change.
TEST(LogThreads, WritersWhileLevelAndFolderChange)
{
    QTemporaryDir a, b;
    SetLoggingDir(a.path().toStdString());
    SetLogging(6);
    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([t, &stop, &written] {
            const std::string data(40, char('A' + t));
            const TLogMask mask[] = {{3, 4}};
            for (int i = 0; !stop; ++i) {
                MsgLog(1 + i % 6, "writer " + std::to_string(t) + " line " + std::to_string(i));
                DumpLog(6, "ascii", data);
                SnaDump(4, "ebcdic", data.data(), data.size());
                MaskedDumpLog(2, "masked", data, mask);
                ++written;
            }
        });
    }
    TCodeTable asc, ebc;
    for (int round = 0; round < 60; ++round) {
        SetLogging(round % 5 == 4 ? 0 : 1 + round % 7);
        if (round % 3 == 0)
            SetLoggingDir((round % 2 ? a : b).path().toStdString());
        LoadTable(round % 2 ? "CP500" : "CP037", asc, ebc);
        // The writers write under each setting.
        const long mark = written.load();
        WaitFor([&] { return written.load() >= mark + 4; }, std::chrono::seconds(60));
    }
    stop = true;
    for (auto& w : writers)
        w.join();
    SetLogging(0);

    // Every line is whole: blocks and lines never interleave.
    size_t lines = 0;
    for (const QTemporaryDir* d : {&a, &b}) {
        for (const auto& e : std::filesystem::directory_iterator(d->path().toStdString())) {
            const std::string text = LoadFileBytes(e.path().string());
            size_t pos = 0;
            while (pos < text.size()) {
                const size_t eol = text.find("\r\n", pos);
                ASSERT_NE(eol, std::string::npos) << e.path();
                const std::string line = text.substr(pos, eol - pos);
                const bool ok = line.empty() || line.rfind("T:", 0) == 0 || line.rfind("ExeName: ", 0) == 0 ||
                                line.rfind("LibName: ", 0) == 0 || line == std::string(77, '=') ||
                                line.rfind("ADDRESS  | ", 0) == 0 || (line.size() == 77 && line[9] == '|');
                ASSERT_TRUE(ok) << line;
                ++lines;
                pos = eol + 2;
            }
        }
    }
    EXPECT_GT(lines, 1000u);
    LoadTable("CP037/2", asc, ebc);
    InitModuleSettings(ModuleFileName());
}

} // namespace
