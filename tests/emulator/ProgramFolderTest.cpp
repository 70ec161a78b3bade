// The import and export boxes of the hotspot and screen-look dialogs start in the program's
// folder, whose name may have any letters. The test program runs itself again from a
// folder named so, and that run opens the boxes.

#include "support/ScriptedPrompter.h"
#include "uOrvHotSpotsDlgModel.h"
#include "uScrSettingsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

constexpr const char* ChildMark = "ORV_TEST_PROGRAM_FOLDER_RUN";
const QString LetteredFolder = QStringLiteral("/Société/Отчёт");

// In the run from the lettered folder: every box is cancelled, and each must have started
// in that folder, named by its UTF-8 bytes.
void CheckTheBoxesStartInTheProgramsFolder()
{
    const QString program = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(program.endsWith(LetteredFolder)) << program.toStdString();
    const std::string folder = program.toUtf8().toStdString();
    TScriptedPrompter prompter;

    TOrvHotSpots hotSpots;
    TOrvHotSpotsDlgModel spots;
    spots.Begin(hotSpots);
    THotSpotValues one;
    one.Description = "One";
    one.Pattern = "F(\\d+)";
    spots.AddHotSpot(one);
    EXPECT_FALSE(spots.Export(nullptr));
    EXPECT_FALSE(spots.Import(nullptr));
    EXPECT_EQ(prompter.OpenFolder, folder);

    prompter.OpenFolder.clear();
    TScrSettingsModel look;
    EXPECT_FALSE(look.Export(nullptr));
    EXPECT_FALSE(look.Import(nullptr));
    EXPECT_EQ(prompter.OpenFolder, folder);

    EXPECT_EQ(prompter.Log, (std::vector<std::string> { "save:HotSpots file (*.tnh)|tnh|" + folder + "/",
                                                        "open:HotSpots file (*.tnh)",
                                                        "save:Screens properties (*.tns)|tns|" + folder + "/",
                                                        "open:Screens properties (*.tns)" }));
}

} // namespace

TEST(ProgramFolder, ImportAndExportBoxesStartThereWithItsLetters)
{
    if (qEnvironmentVariableIsSet(ChildMark)) {
        CheckTheBoxesStartInTheProgramsFolder();
        return;
    }
    // Beside the program a link costs nothing; elsewhere the program is copied.
    QTemporaryDir beside(QCoreApplication::applicationDirPath() + QStringLiteral("/program-folder-XXXXXX"));
    QTemporaryDir elsewhere;
    const QTemporaryDir& dir = beside.isValid() ? beside : elsewhere;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.path() + LetteredFolder;
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString self = QCoreApplication::applicationFilePath();
    const QString program = folder + QLatin1Char('/') + QFileInfo(self).fileName();
    if (::link(QFile::encodeName(self).constData(), QFile::encodeName(program).constData()) != 0)
        ASSERT_TRUE(QFile::copy(self, program));

    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(ChildMark), QStringLiteral("1"));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(program, { QStringLiteral("--gtest_filter=ProgramFolder.ImportAndExportBoxesStartThereWithItsLetters") });
    ASSERT_TRUE(run.waitForStarted(-1));
    run.waitForFinished(-1);
    const QString out = QString::fromUtf8(run.readAll());
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("[  PASSED  ] 1 test"))) << out.toStdString();
}
