// The text of an exception is UTF-8: file names go in as they are, component strings
// (Windows-1252) converted; boxes take it as Qt text, kept messages as a component string.

#include "CompoundFile.h"
#include "Exception.h"
#include "Stream.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// The exception Throw throws, as a box shows it and as a kept message holds it.
std::pair<QString, std::string> Thrown(const std::function<void()>& Throw)
{
    try {
        Throw();
    } catch (const std::exception& e) {
        return { ExceptionText(e), ExceptionBytes(e) };
    }
    return { QStringLiteral("<nothing thrown>"), "<nothing thrown>" };
}

} // namespace

TEST(ExceptionText, NamesKeepTheirLettersFromTheThrowToTheBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString() + "/";
    struct TCase {
        const char* What;
        std::function<void()> Throw;
        QString Shown;     // a part of the box's text
        std::string Kept;  // the same part as a component string
    } cases[] = {
        { "a missing file",
          [&] { TFileStream(folder + "Größe.txt", fmOpenRead); },
          QStringLiteral("Größe.txt\". "), "Gr\xF6\xDF" "e.txt\". " },
        { "a missing compound file, named in Cyrillic",
          [&] { cfb::OpenStorageFile(folder + "Отчёт.ovp", cfb::STGM_READ | cfb::STGM_SHARE_DENY_WRITE); },
          QStringLiteral("Отчёт.ovp"), "?????.ovp" },
        { "a component string put into a message",
          [] { throw Exception("Profile \"" + BytesToExceptionText("J\xF6rg") + "\" not found"); },
          QStringLiteral("Profile \"Jörg\" not found"), "Profile \"J\xF6rg\" not found" },
    };
    for (const TCase& c : cases) {
        const auto [shown, kept] = Thrown(c.Throw);
        EXPECT_TRUE(shown.contains(c.Shown)) << c.What << ": " << shown.toStdString();
        EXPECT_NE(kept.find(c.Kept), std::string::npos) << c.What << ": " << kept;
    }
}
