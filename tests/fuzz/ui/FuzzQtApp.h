#pragma once
// For fuzz targets that show widgets: one QApplication on the offscreen platform. Include
// it from one file of the target only: it defines the leak checker's suppressions.

#include <QApplication>

#include <cstdlib>

// Each new font size asks fontconfig for another lookup, and fontconfig keeps a few bytes of
// every one; they are not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

inline QApplication* StartOffscreenApplication(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(*argc, *argv);
}
