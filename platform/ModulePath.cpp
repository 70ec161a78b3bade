#include "ModulePath.h"

#include <QDir>
#include <QStandardPaths>

#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {
std::string DirOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

std::string EnsureDir(QStandardPaths::StandardLocation where)
{
    QString base = QStandardPaths::writableLocation(where);
    if (base.isEmpty())
        base = QDir::homePath() + "/.orvkit";
    // GenericConfigLocation and GenericDataLocation do not add the application name.
    const QString dir = base + "/orvkit";
    QDir().mkpath(dir);
    return dir.toStdString() + "/";
}
} // namespace

std::string ModuleFileName()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&ModuleFileName), &info) && info.dli_fname) {
        char real[PATH_MAX];
        if (realpath(info.dli_fname, real))
            return real;
        return info.dli_fname;
    }
    return ProgramFileName();
}

std::string ModuleDir()
{
    return DirOf(ModuleFileName());
}

std::string ProgramFileName()
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

std::string ProgramDir()
{
    return DirOf(ProgramFileName());
}

std::string UserConfigDir()
{
    return EnsureDir(QStandardPaths::GenericConfigLocation);
}

std::string UserDataDir()
{
    return EnsureDir(QStandardPaths::GenericDataLocation);
}

std::string WritableDirOr(const std::string& Dir, const std::string& Fallback)
{
    return access(Dir.c_str(), W_OK) == 0 ? Dir : Fallback;
}
