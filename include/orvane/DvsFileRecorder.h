#pragma once
// Records one event camera's raw byte stream into a raw event file: the header text, then the
// device's bytes exactly as they arrived. The camera-loop thread only appends to pooled 1 MiB
// buffers; writer threads of the recorder's own put them on disk.
//
// Direct mode: startRecording writes the header and starts a writer; stopRecording ends it.
// Cache mode (setFileCacheTime with a non-zero time): the stream runs into a ring of about
// one-second cache files; a recording keeps every file from its start on, and stopRecording
// merges the kept files into the output file, then caching starts again.
//
// Control operations (start, stop, cache time, file information) are meant for one
// application thread at a time; isRecording and addDvsData may run concurrently with them.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orvane/ObjectPool.h"
#include "orvane/base/Types.h"

namespace orvane {

// One cache file: its full path and the camera's clock when it was opened (microseconds).
struct DvsCacheFileInfo {
    std::string fileName;
    uint64_t startTimestamp = 0;
};

// The state the recorder's threads share.
struct DvsFileRecorderSession {
    using Buffer = std::vector<unsigned char>;
    using BufferPool = ObjectPool<Buffer, true>;

    std::string outputPath;
    std::ofstream output;
    std::atomic<bool> recording{false};
    std::unique_ptr<BufferPool> bufferPool;
    std::shared_ptr<Buffer> currentBuffer;
    bool cacheMode = false;
    // Guards pending, currentBuffer, the recorder's fileInfo, cacheDir and timestampProvider.
    std::mutex mutex;
    std::condition_variable condition;
    std::deque<std::shared_ptr<Buffer>> pending;
    std::atomic<bool> caching{false};
    std::atomic<bool> merging{false};
    uint32_t cacheFileCount = 0;
    std::string cacheDir;
    std::deque<DvsCacheFileInfo> cacheFiles;
    uint64_t cacheFileStartTs = 0;
    uint32_t cacheFileIndex = 0;
    std::ofstream cacheOutput;
    std::thread recordThread;
    std::thread cacheThread;
};

class DvsFileRecorder {
public:
    DvsFileRecorder();
    // Ends a running recording (merging it in cache mode), the cache and every thread, and
    // deletes the cache files still listed.
    ~DvsFileRecorder();
    DvsFileRecorder(const DvsFileRecorder&) = delete;
    DvsFileRecorder& operator=(const DvsFileRecorder&) = delete;

    // True while a recording runs or the cache runs: the camera feeds the recorder only then.
    bool isRecording() const;
    // The camera's clock (microseconds of event time), read by the recorder's threads.
    void registerTimeStampProvider(std::function<unsigned long()> provider);
    void setDvsFileInfo(DvsFileInfo& info);
    // False while a recording or a merge runs, or when `path` cannot be opened for writing.
    bool startRecording(const std::string& path, DvsFileInfo& info);
    // Direct mode: false when no recording runs; otherwise returns once the file is complete.
    // Cache mode: false while a merge runs; otherwise starts the merge and returns at once.
    bool stopRecording();
    // A non-zero time switches cache mode on (or only changes the directory while caching);
    // 0 switches it off. Refused while a recording runs.
    void setFileCacheTime(unsigned short seconds, const std::string& dir);
    // Appends one raw device buffer; called on the camera-loop thread.
    void addDvsData(std::vector<unsigned char>& data);

private:
    using Buffer = DvsFileRecorderSession::Buffer;

    // Called with the mutex held: drops the queued bytes and starts an empty current buffer.
    void cleanUpRawDataBuffers();
    void recordLoop();
    void cacheLoop();
    void mergeAndRestartCaching();
    void cleanUpCacheFiles();

    std::shared_ptr<Buffer> freshBuffer();
    // Called with the mutex held.
    void queueCurrentBuffer();
    // Clears both run flags and queues the last bytes in one hold of the mutex, so a writer
    // sees either the flags still set or every byte, then wakes the writer.
    void endRun();
    // Starts a cache thread on an empty ring.
    void startCaching();
    // Swaps every queued buffer into the empty `batch`, waiting while none is queued and
    // `keepRunning` holds; false when nothing was taken, the end of a writer's loop.
    bool takePending(std::deque<std::shared_ptr<Buffer>>& batch, const std::function<bool()>& keepRunning);
    // The provider's value, 0 without a provider; false without a provider.
    bool readTimestamp(uint64_t& now);
    std::string cacheFilePath(uint32_t index);
    void writeCacheBuffer(const Buffer& buffer);
    void changeCacheFile(uint64_t now);
    // Opens the cache file of cacheFileIndex, lists it and returns its path.
    std::string openCacheFile(uint64_t now);
    void appendCacheFile(const std::string& path, std::vector<char>& chunk);
    static void deleteCacheFile(const std::string& path);
    static void joinIfRunning(std::thread& thread);

    DvsFileRecorderSession session;
    std::thread mergeThread;
    DvsFileInfo fileInfo;
    std::function<uint64_t()> timestampProvider;
};

}  // namespace orvane
