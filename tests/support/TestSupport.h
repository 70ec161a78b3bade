#pragma once
// Small helpers shared by the tests.

#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <string>

// Folder of checked-in fixtures and folder for files a person should look at.
inline std::string FixturePath(const std::string& name) { return std::string(ORV_FIXTURES_DIR) + "/" + name; }
inline std::string TestOutputPath(const std::string& name) { return std::string(ORV_TEST_OUTPUT_DIR) + "/" + name; }

// Bytes from a hex text such as "04 FF 7F" (blanks ignored).
std::string Hex(const std::string& text);
// Hex text of bytes, "04 FF 7F".
std::string ToHex(const std::string& bytes);

// Waits (running GUI calls and events when on the GUI thread) until done() or timeout.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// The environment for an independent program a test talks to (s3270, gsf): this process's,
// in the C.UTF-8 locale whatever locale the suite runs under, as a Linux user runs it. Under
// a Turkish locale s3270 no longer knows Wait(InputField); under C gsf lists "ö" as "?".
QProcessEnvironment PeerEnvironment();

// The text of what f throws (its what()), or "<no error>" when it returns.
std::string ThrownMessage(const std::function<void()>& f);
// Writes Bytes to the file Name, replacing what was there; throws when it cannot.
void WriteTestFile(const std::string& Name, const std::string& Bytes);
// The storages and streams of a compound file as python3-olefile lists them ("a/b" paths,
// sorted, one a line), read with olefile raising on every defect it notices; on failure
// the reader's error text.
std::string OlefilePaths(const std::string& File);

// While it lives, no file this process writes may grow past Bytes: a write beyond fails
// with EFBIG, as on a full disk (SIGXFSZ is ignored meanwhile, so the write only fails).
// Creating, renaming and removing files still work. The limit is the whole process's, so
// a test holds it only around the step that should fail.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(unsigned long long Bytes);
    ~TFileSizeLimit();
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    unsigned long long FOldLimit;
    void (*FOldHandler)(int);
};
