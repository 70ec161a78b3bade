#pragma once
// Turns the process-wide logs on into a fresh folder for one test and reads them back.

#include "ModulePath.h"
#include "uOrvLog.h"

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>
#include <string>

class TLogCapture {
public:
    explicit TLogCapture(int Level = 9)
    {
        SetLoggingDir(FDir.path().toStdString());
        SetLogging(Level);
    }
    ~TLogCapture()
    {
        SetLogging(0);
        InitModuleSettings(ModuleFileName());
    }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    // Everything in the message logs (".SYS") or the dump logs (".DMP") of the folder.
    std::string Messages() const { return ReadAll("*.SYS"); }
    std::string Dumps() const { return ReadAll("*.DMP"); }

private:
    std::string ReadAll(const char* Pattern) const
    {
        std::string all;
        const QDir dir(FDir.path());
        for (const QString& name : dir.entryList({Pattern}, QDir::Files, QDir::Name)) {
            std::ifstream in(dir.filePath(name).toStdString(), std::ios::binary);
            std::stringstream ss;
            ss << in.rdbuf();
            all += ss.str();
        }
        return all;
    }
    QTemporaryDir FDir;
};
