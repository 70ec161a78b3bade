// The shared library names its settings after its own file, not the program's.
#include "ModulePath.h"
#include "uOrvLog.h"

#include <gtest/gtest.h>

TEST(LibraryModule, TheSharedLibraryReadsSectionOrvkitOfTelnetIniBesideIt)
{
    EXPECT_EQ(gSubServicio, "ORVKIT");
    EXPECT_EQ(gLogID, "ORVKIT_");
    EXPECT_EQ(gIniFile, ModuleDir() + "Telnet.ini");
}
