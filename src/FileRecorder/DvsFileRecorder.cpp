/*
 * Collects event bytes from the caller and writes them on a background thread, either straight
 * into the recording or into a ring of short cache files. addDvsData fills the current buffer
 * under session.mutex; a full one moves to session.pending, from which takePending feeds
 * recordLoop or cacheLoop. In cache mode startRecording only stops the ring from dropping files,
 * and stopRecording lets a merge thread join them into the output, so a recording also holds data
 * from before its start. A run ends with endRun and then a join, because the writers drain the
 * queue before they leave.
 */
#include "orvane/DvsFileRecorder.h"

#include <cstdio>
#include <utility>

#include "orvane/base/FileHeader.h"
#include "orvane/base/Logger.h"

namespace orvane {

namespace {

// Buffers are handed to a writer once they hold more than this, so each write is about 1 MiB.
constexpr size_t kHandOverSize = 1048576;
constexpr size_t kPoolBuffers = 10;
// A cache file ends with the first buffer handled one second or more of event time after it opened.
constexpr uint64_t kCacheFileSpan = 999999;
constexpr const char* kCacheFileSuffix = "orvane.raw.tmp";
constexpr size_t kMergeChunk = 1048576;

// The serial number comes from the device: it must not be able to leave the cache directory
// or split the name, so separators and control characters become '_'.
std::string fileNameSafe(std::string text) {
    for (char& c : text) {
        // The cast matters where char is signed: byte 0xC3 of a UTF-8 name would be -61, below
        // 0x20, and be replaced; as unsigned it is 195 and stays.
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
    }
    return text;
}

}  // namespace

DvsFileRecorder::DvsFileRecorder() {
    session.bufferPool = std::make_unique<DvsFileRecorderSession::BufferPool>(kPoolBuffers, false, kHandOverSize);
    session.currentBuffer = freshBuffer();
}

DvsFileRecorder::~DvsFileRecorder() {
    if (session.recording) {
        stopRecording();
    }
    // A merge restarts the cache when it ends, so it is waited for before the cache is ended.
    joinIfRunning(mergeThread);
    // Needed even after stopRecording: in cache mode the merge has set caching again, and the join
    // below would wait for ever on a thread still told to run.
    endRun();
    joinIfRunning(session.cacheThread);
    cleanUpCacheFiles();
    joinIfRunning(session.recordThread);
}

// True while only the cache runs as well, since the cache needs the bytes even when no recording
// was asked for.
bool DvsFileRecorder::isRecording() const { return session.recording || session.caching; }

void DvsFileRecorder::registerTimeStampProvider(std::function<unsigned long()> provider) {
    std::lock_guard<std::mutex> lock(session.mutex);
    timestampProvider = std::move(provider);
}

void DvsFileRecorder::setDvsFileInfo(DvsFileInfo& info) {
    std::lock_guard<std::mutex> lock(session.mutex);
    fileInfo = info;
}

bool DvsFileRecorder::startRecording(const std::string& path, DvsFileInfo& info) {
    if (session.merging || session.recording) {
        return false;
    }
    session.output.open(path, std::ios::binary | std::ios::trunc);
    if (!session.output.is_open()) {
        session.output.clear();
        return false;
    }
    session.outputPath = path;
    const bool direct = !session.cacheMode;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        fileInfo = info;
        // Older bytes are not part of a direct recording. Dropping them in the same hold that
        // sets the flag keeps every byte handed over once isRecording() turned true.
        if (direct) {
            cleanUpRawDataBuffers();
        }
        session.recording = true;
    }
    // The cache thread is already writing, and the recording flag alone makes it keep its files.
    // The header waits for the merge, which takes the start time from the first cache file.
    if (!direct) {
        return true;
    }
    ORVANE_LOG(2, "Start recording file ts: %llu", static_cast<unsigned long long>(info.dvsStartTimestamp));
    // Written before the thread starts, so that it precedes the events; from then until the join
    // only recordLoop touches the output.
    session.output << generateDvsFileHeader(info);
    session.recordThread = std::thread(&DvsFileRecorder::recordLoop, this);
    return true;
}

bool DvsFileRecorder::stopRecording() {
    if (session.merging) {
        return false;
    }
    if (session.cacheMode) {
        endRun();
        // The merge reads the cache files and empties their list without the mutex, so the cache
        // thread must have closed the last one and ended.
        joinIfRunning(session.cacheThread);
        // A finished merge stays joinable until joined, and assigning to a joinable std::thread
        // terminates the program.
        joinIfRunning(mergeThread);
        // Set before the thread exists, so that a startRecording right after this call is already
        // refused.
        session.merging = true;
        mergeThread = std::thread(&DvsFileRecorder::mergeAndRestartCaching, this);
        return true;
    }
    if (!session.recording) {
        return false;
    }
    endRun();
    uint64_t now = 0;
    if (readTimestamp(now)) {
        ORVANE_LOG(2, "Stop recording file ts: %llu", static_cast<unsigned long long>(now));
    }
    joinIfRunning(session.recordThread);
    return true;
}

void DvsFileRecorder::setFileCacheTime(unsigned short seconds, const std::string& dir) {
    // A merge ends by starting the cache; without this wait it could turn caching on after it was
    // switched off here.
    joinIfRunning(mergeThread);
    if (session.recording) {
        ORVANE_LOG(3, "The cache time cannot change while a recording runs.");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.cacheDir = dir;
    }
    if (seconds == 0) {
        session.cacheMode = false;
        endRun();
        joinIfRunning(session.cacheThread);
        return;
    }
    // With the cache already running, only the new directory is taken over; the number of files
    // stays as it was.
    if (session.caching) {
        return;
    }
    session.cacheMode = true;
    session.cacheFileCount = seconds;
    startCaching();
}

void DvsFileRecorder::addDvsData(std::vector<unsigned char>& data) {
    bool handedOver = false;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        Buffer& buffer = *session.currentBuffer;
        buffer.insert(buffer.end(), data.begin(), data.end());
        if (buffer.size() > kHandOverSize) {
            queueCurrentBuffer();
            handedOver = true;
        }
    }
    if (handedOver) {
        // One wake-up is enough, as a single writer waits at a time. It comes after the unlock so
        // that the woken thread can take the mutex at once.
        session.condition.notify_one();
    }
}

// Takes no lock itself: the caller must hold session.mutex, which is not recursive.
void DvsFileRecorder::cleanUpRawDataBuffers() {
    session.pending.clear();
    session.currentBuffer = freshBuffer();
}

void DvsFileRecorder::recordLoop() {
    std::deque<std::shared_ptr<Buffer>> batch;
    while (takePending(batch, [this] { return session.recording.load(); })) {
        for (std::shared_ptr<Buffer>& buffer : batch) {
            session.output.write(reinterpret_cast<const char*>(buffer->data()),
                                 static_cast<std::streamsize>(buffer->size()));
            session.output.flush();
            buffer.reset();
        }
        batch.clear();
    }
    session.output.close();
}

void DvsFileRecorder::cacheLoop() {
    // Files left from an earlier cache go first, because writeCacheBuffer opens its first file
    // only when the list is empty.
    cleanUpCacheFiles();
    ORVANE_LOG(2, "Start cache loop");
    std::deque<std::shared_ptr<Buffer>> batch;
    while (takePending(batch, [this] { return session.recording || session.caching; })) {
        for (std::shared_ptr<Buffer>& buffer : batch) {
            writeCacheBuffer(*buffer);
            buffer.reset();
        }
        batch.clear();
    }
    if (session.cacheOutput.is_open()) {
        session.cacheOutput.close();
    }
    ORVANE_LOG(2, "End cache loop");
}

void DvsFileRecorder::mergeAndRestartCaching() {
    if (!session.cacheFiles.empty()) {
        DvsFileInfo header;
        {
            std::lock_guard<std::mutex> lock(session.mutex);
            fileInfo.dvsStartTimestamp = session.cacheFiles.front().startTimestamp;
            header = fileInfo;
        }
        session.output << generateDvsFileHeader(header);
        std::vector<char> chunk(kMergeChunk);
        while (!session.cacheFiles.empty()) {
            const std::string path = session.cacheFiles.front().fileName;
            appendCacheFile(path, chunk);
            deleteCacheFile(path);
            session.cacheFiles.pop_front();
            ORVANE_LOG(2, "app file: %s", path.c_str());
        }
    }
    session.output.close();
    startCaching();
    // Cleared last: until the output is closed and the cache runs again, startRecording and
    // stopRecording must keep refusing.
    session.merging = false;
}

void DvsFileRecorder::cleanUpCacheFiles() {
    std::lock_guard<std::mutex> lock(session.mutex);
    while (!session.cacheFiles.empty()) {
        deleteCacheFile(session.cacheFiles.front().fileName);
        session.cacheFiles.pop_front();
    }
}

std::shared_ptr<DvsFileRecorder::Buffer> DvsFileRecorder::freshBuffer() {
    std::shared_ptr<Buffer> buffer = session.bufferPool->acquire();
    buffer->clear();
    return buffer;
}

// Call with session.mutex held. The move leaves currentBuffer null until the next line, and
// addDvsData dereferences it unchecked.
void DvsFileRecorder::queueCurrentBuffer() {
    session.pending.push_back(std::move(session.currentBuffer));
    session.currentBuffer = freshBuffer();
}

// Flags and the partly filled last buffer change in one hold, so a writer that sees the stop also
// sees that buffer and writes it before leaving.
void DvsFileRecorder::endRun() {
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.recording = false;
        session.caching = false;
        if (!session.currentBuffer->empty()) {
            queueCurrentBuffer();
        }
    }
    session.condition.notify_one();
}

// The previous cache thread must be joined before this call, since cacheThread is assigned anew
// and the index and start time are reset without the lock.
void DvsFileRecorder::startCaching() {
    session.cacheFileStartTs = 0;
    session.cacheFileIndex = 0;
    {
        std::lock_guard<std::mutex> lock(session.mutex);
        // Dropped here, not on the new thread: once caching is set a recording may start, and
        // none of its bytes may go.
        cleanUpRawDataBuffers();
        session.caching = true;
    }
    session.cacheThread = std::thread(&DvsFileRecorder::cacheLoop, this);
}

// Returns false only once the run has ended and the queue is empty, so buffers queued by endRun
// still get written. The batch must come in empty, because the swap puts its content into pending.
// Disk writes then happen without the lock, and addDvsData need not wait for them.
bool DvsFileRecorder::takePending(std::deque<std::shared_ptr<Buffer>>& batch,
                                  const std::function<bool()>& keepRunning) {
    std::unique_lock<std::mutex> lock(session.mutex);
    session.condition.wait(lock, [&] { return !session.pending.empty() || !keepRunning(); });
    batch.swap(session.pending);
    return !batch.empty();
}

// The provider runs under session.mutex, so it must not call back into a method that takes it,
// such as addDvsData. Without a provider the time is 0.
bool DvsFileRecorder::readTimestamp(uint64_t& now) {
    std::lock_guard<std::mutex> lock(session.mutex);
    now = timestampProvider ? timestampProvider() : 0;
    return static_cast<bool>(timestampProvider);
}

// Locks session.mutex, so it must not be called while holding it. Directory "c", serial "A/1" and
// index 2 give "c/A_1_2orvane.raw.tmp".
std::string DvsFileRecorder::cacheFilePath(uint32_t index) {
    std::lock_guard<std::mutex> lock(session.mutex);
    return session.cacheDir + "/" + fileNameSafe(fileInfo.serialNumber) + "_" + std::to_string(index) +
           kCacheFileSuffix;
}

void DvsFileRecorder::writeCacheBuffer(const Buffer& buffer) {
    uint64_t now = 0;
    readTimestamp(now);
    // The list is empty exactly until the first file of this cache opens; a clock that
    // still reads 0 must not reopen (and truncate) that file.
    if (session.cacheFiles.empty()) {
        session.cacheFileIndex = 0;
        const std::string path = openCacheFile(now);
        ORVANE_LOG(2, "Start save cache file: %s", path.c_str());
    }
    session.cacheOutput.write(reinterpret_cast<const char*>(buffer.data()),
                              static_cast<std::streamsize>(buffer.size()));
    // Checked after the write, so a buffer is never split between files. Opened at 5000000, a file
    // takes the buffer handled at 5999999 and stays open; one handled at 6000000 is still written
    // to it, then closes it.
    if (now - session.cacheFileStartTs > kCacheFileSpan) {
        changeCacheFile(now);
    }
}

// With a count of 3 the ring lists files 0, 1, 2; the next change drops entry 0, and index 3 wraps
// to 0, truncating that file. If a recording starts while file 0 is open again, index 1 becomes 4,
// then 5, 6 and so on, clear of the listed 0 to 2.
void DvsFileRecorder::changeCacheFile(uint64_t now) {
    session.cacheOutput.close();
    ++session.cacheFileIndex;
    // Names repeat only in the ring, while caching without a recording. A recording, and the
    // last drain after a stop, keep every file, so their indices must never meet a listed one.
    const bool ring = session.caching && !session.recording;
    if (ring && session.cacheFiles.size() >= session.cacheFileCount) {
        ORVANE_LOG(2, "Delete unused buffer: %s", session.cacheFiles.front().fileName.c_str());
        session.cacheFiles.pop_front();
    }
    if (!ring && session.cacheFileIndex < session.cacheFileCount) {
        session.cacheFileIndex += session.cacheFileCount;
        ORVANE_LOG(2, "Save cache file num: %d", static_cast<int>(session.cacheFileIndex));
    }
    if (ring && session.cacheFileIndex >= session.cacheFileCount) {
        session.cacheFileIndex = 0;
    }
    const std::string path = openCacheFile(now);
    ORVANE_LOG(2, "A frame of cache file was saved: %s", path.c_str());
}

std::string DvsFileRecorder::openCacheFile(uint64_t now) {
    const std::string path = cacheFilePath(session.cacheFileIndex);
    session.cacheFileStartTs = now;
    session.cacheFiles.push_back({path, now});
    session.cacheOutput.open(path, std::ios::binary | std::ios::trunc);
    return path;
}

void DvsFileRecorder::appendCacheFile(const std::string& path, std::vector<char>& chunk) {
    std::ifstream in(path, std::ios::binary);
    // The last read usually comes up short and sets the fail state, yet its bytes count: 2.5 MiB
    // arrive as 1, 1 and 0.5 MiB. A file that did not open adds nothing.
    while (in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (in.gcount() > 0) {
            session.output.write(chunk.data(), in.gcount());
        }
    }
}

void DvsFileRecorder::deleteCacheFile(const std::string& path) {
    if (std::remove(path.c_str()) != 0) {
        ORVANE_LOG(4, "Error deleting file: %s", path.c_str());
    }
}

void DvsFileRecorder::joinIfRunning(std::thread& thread) {
    if (thread.joinable()) {
        thread.join();
    }
}

}  // namespace orvane
