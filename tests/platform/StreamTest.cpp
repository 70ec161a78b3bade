#include "Stream.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

// The position of a memory stream stays within [0, size] whatever the caller asks, so a
// read never touches bytes outside the stream.
TEST(MemoryStream, PositionStaysInsideTheStream)
{
    struct TCase {
        const char* What;
        int64_t SeekTo;
        int64_t NewSize;
        int64_t WantPos;
        std::string WantRead;
    };
    const TCase cases[] = {
        {"shrunk below the position", 5, 2, 2, ""},
        {"negative size", 2, -1, 0, ""},
        {"grown past the position", 1, 6, 1, std::string("bcd\0\0", 5)},
        {"kept", 3, 4, 3, "d"},
    };
    for (const TCase& c : cases) {
        TMemoryStream m(std::string_view("abcd"));
        m.Seek(c.SeekTo, soBeginning);
        m.SetSize(c.NewSize);
        EXPECT_EQ(m.Position(), c.WantPos) << c.What;
        std::string got(16, '?');
        got.resize(size_t(m.Read(got.data(), int64_t(got.size()))));
        EXPECT_EQ(got, c.WantRead) << c.What;
        EXPECT_EQ(m.Size(), c.NewSize < 0 ? 0 : c.NewSize) << c.What;
    }
    TMemoryStream m(std::string_view("abcd"));
    EXPECT_EQ(m.Seek(-10, soEnd), 0);
}

// A file written in pieces replaces its target only at Commit, with the mode asked for; the
// copy it writes is live, so no clean-up of stale copies takes it, and it goes when the
// stream goes without a Commit.
TEST(ReplacingFileStream, ReplacesTheTargetOnlyAtCommit)
{
    QTemporaryDir dir;
    const std::string target = dir.filePath("target").toStdString();
    const auto others = [&] {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        names.removeAll(QStringLiteral("target"));
        return names;
    };
    for (bool commit : {false, true}) {
        SaveFileAtomically(target, "old");
        {
            TReplacingFileStream s(target, 0640);
            s.WriteBuffer("ne", 2);
            s.WriteBuffer("w", 1);
            EXPECT_EQ(RemoveStaleCopies(target), 0) << "the copy is live";
            ASSERT_EQ(others().size(), 1);
            EXPECT_EQ(LoadFileBytes(s.FileName()), "new");
            EXPECT_EQ(LoadFileBytes(target), "old");
            if (commit)
                s.Commit();
        }
        EXPECT_EQ(LoadFileBytes(target), commit ? "new" : "old");
        EXPECT_EQ(others(), QStringList());
    }
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
