// What the reader does with file-system objects other than a regular file at a recording's or
// its index's path: nothing there can hold the load, pass for a recording or index, or be
// written through.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "FileReader/RegularFile.h"
#include "ReaderTestUtil.h"
#include "WaitUntil.h"

namespace orvane {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

struct Paths {
    std::string source;  // the recording, a regular file
    std::string raw;     // the path the reader is given
    std::string index;   // its index path
    std::string victim;  // a file a link may point at
};

struct PathCase {
    const char* name;
    std::function<void(const Paths&)> place;  // puts the object in place
    bool loads;
    PathKind indexAfter;  // what the index path holds after two loads
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

void makeFifo(const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; }

const std::vector<PathCase>& pathCases() {
    static const std::vector<PathCase> cases = {
        {"FifoAsRecording", [](const Paths& p) { makeFifo(p.raw); }, false, PathKind::Missing},
        {"DirectoryAsRecording", [](const Paths& p) { fs::create_directory(p.raw); }, false, PathKind::Missing},
        {"LinkToARecording", [](const Paths& p) { fs::create_symlink(p.source, p.raw); }, true, PathKind::Regular},
        {"FifoAsIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             makeFifo(p.index);
         },
         true, PathKind::Other},
        {"DirectoryAsIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             fs::create_directory(p.index);
         },
         true, PathKind::Other},
        {"LinkAsIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             fs::create_symlink(p.victim, p.index);
         },
         true, PathKind::Regular},
        {"DanglingLinkAsIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             fs::create_symlink(p.victim + ".missing", p.index);
         },
         true, PathKind::Regular},
        {"LinkToAFifoAsIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             makeFifo(p.victim + ".fifo");
             fs::create_symlink(p.victim + ".fifo", p.index);
         },
         true, PathKind::Regular},
        // A second name of the old index keeps the old bytes: the new index is a new file.
        {"HardLinkedIndex",
         [](const Paths& p) {
             fs::copy_file(p.source, p.raw);
             testing::writeText(p.index, "not an index");
             fs::remove(p.victim);
             fs::create_hard_link(p.index, p.victim);
         },
         true, PathKind::Regular},
    };
    return cases;
}

class PathObjects : public ::testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        recording = testing::makeRecording(testing::RecordingSpec{});
        recording.write(paths.source);
        testing::writeText(paths.victim, "not an index");
        GetParam().place(paths);
    }

    // loadFile on its own thread: a load held by a FIFO fails the test instead of hanging it,
    // and is let go by opening the FIFOs for writing.
    bool loadWithin(RawFileReader& reader) {
        std::atomic<bool> done{false};
        bool loaded = false;
        std::thread load([&] {
            loaded = reader.loadFile();
            done = true;
        });
        const bool inTime = testing::waitUntil([&] { return done.load(); }, std::chrono::seconds(10));
        while (!done) {
            std::this_thread::yield();
            for (const std::string& fifo : {paths.raw, paths.index, paths.victim + ".fifo"}) {
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) ::close(fd);
            }
        }
        load.join();
        EXPECT_TRUE(inTime) << "loadFile waited on the path";
        return loaded;
    }

    TempDir dir;
    const Paths paths{dir.file("source.raw.keep"), dir.file("rec.raw"), dir.file("rec.ovmark.tmp"), dir.file("victim")};
    testing::Recording recording;
};

TEST_P(PathObjects, NeitherHoldFoolNorGetWrittenThrough) {
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(::testing::Message() << "load " << load);
        RawFileReader reader(paths.raw);
        ASSERT_EQ(loadWithin(reader), GetParam().loads);
        if (GetParam().loads) {
            EXPECT_EQ(testing::readAllByCount(reader, 100'000), recording.events);
        }
    }
    EXPECT_EQ(pathKind(paths.index), GetParam().indexAfter);
    if (GetParam().indexAfter == PathKind::Regular) {
        EXPECT_TRUE(
            checkBookmarkFile(testing::readBytes(paths.index), BookmarkFileFacts{recording.bytes().size(), 1280, 720})
                .passed);
    }
    EXPECT_EQ(testing::readText(paths.victim), "not an index");
    // Nothing else was left in the folder.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "source.raw.keep" || name == "rec.raw" || name == "rec.ovmark.tmp" ||
                    name.rfind("victim", 0) == 0)
            << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathObjects, ::testing::ValuesIn(pathCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane
