#include <chrono>
#include <string>

#include "camera/CorvelCamera.h"
#include "camera/CorvelCameraLog.h"
#include "orvane/base/FileHeader.h"

namespace orvane {

namespace {

constexpr size_t kRecordPoolBuffers = 64;
constexpr auto kFramesStartPoll = std::chrono::milliseconds(10);

std::string recordingPath(const std::string& directory, const std::string& name, const char* extension) {
    return directory + "/" + name + extension;
}

}  // namespace

int CorvelCamera::startRecording(std::string directory, std::string name, STREAM_TYPE type) {
    if (!checkBroughtUp()) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(recordingMutex);
    if (calibrationValid) {
        paramToJsonFile(calibration, recordingPath(directory, name, ".json"));
    }
    if (type == STREAM_DVS) {
        return startRecordingDvsStream(recordingPath(directory, name, ".raw"));
    }
    if (type == STREAM_APS) {
        return startRecordingApsStream(directory, name);
    }
    // Frames first: the events file's header waits for the frames file's start.
    if (startRecordingApsStream(directory, name) != 0) {
        CORVEL_LOG(2, "Start Recording APS Stream Failed.");
        return -1;
    }
    if (startRecordingDvsStream(recordingPath(directory, name, ".raw")) < 0) {
        CORVEL_LOG(2, "Start Recording DVS Stream Failed.");
        return -1;
    }
    return 0;
}

int CorvelCamera::stopRecording(STREAM_TYPE type) {
    std::lock_guard<std::mutex> lock(recordingMutex);
    if (type != STREAM_APS) {
        stopDvsRecording();
    }
    if (type != STREAM_DVS) {
        stopApsRecording();
    }
    return 0;
}

int CorvelCamera::startRecordingDvsStream(std::string path) {
    // It counts as running until its stop has joined the thread.
    if (dvsRecordThread.joinable()) {
        CORVEL_LOG(2, "Do not save again while saving.");
        return -1;
    }
    CORVEL_LOG(2, "Start recording DVS stream to %s.", path.c_str());
    rawFile.clear();
    rawFile.open(path, std::ios::binary | std::ios::trunc);
    if (!rawFile.is_open()) {
        const std::string message = "Unable to open " + path + " for writing.";
        CORVEL_LOG(4, "%s", message.c_str());
        return -1;
    }
    auto pool = std::make_unique<FramePool>(kRecordPoolBuffers, false, static_cast<size_t>(dvsWidth) * dvsHeight * 10);
    {
        std::lock_guard<std::mutex> lock(dvsRecordMutex);
        dvsRecordPool = std::move(pool);
        dvsRecordBuffer = dvsRecordPool->acquire();
        dvsRecordBuffer->clear();
        dvsRecordQueue.clear();
        dvsRecordUnwritten = 0;
        dvsRecordStopRequested = false;
    }
    dvsRecordThread = std::thread(&CorvelCamera::dvsRecordLoop, this);
    return 0;
}

int CorvelCamera::startRecordingApsStream(std::string directory, std::string name) {
    if (apsRecording) {
        CORVEL_LOG(2, "Do not save again while saving.");
        return -1;
    }
    if (!mp4Converter) {
        CORVEL_LOG(4, "No video converter: frames cannot be recorded.");
        return -1;
    }
    const size_t frameBytes = static_cast<size_t>(apsWidth) * apsHeight * 3 / 2;
    auto pool = std::make_unique<FramePool>(kRecordPoolBuffers, false, frameBytes);
    std::unique_lock<std::mutex> lock(apsRecordMutex);
    // The previous recording's frames are encoded and its file finished before the converter
    // takes the next one; it is never used by two threads at once.
    apsRecordCondition.wait(lock, [this] { return !mp4FlushRequested && apsRecordQueue.empty() && !apsEncoding; });
    if (mp4Converter->setOutputFile(recordingPath(directory, name, ".mp4")) != 0) {
        return -1;  // the converter said why; nothing is armed
    }
    mp4Offset = 0;
    lastPresentationTime = -1;
    apsRecordPool = std::move(pool);
    apsRecordBuffer = apsRecordPool->acquire();
    apsRecordBuffer->clear();
    apsRecordTimestamps.clear();
    apsRecording = true;
    return 0;
}

void CorvelCamera::stopDvsRecording() {
    if (!dvsRecordThread.joinable()) {
        return;
    }
    {
        // The flag, the stop request and the last partial buffer change under one hold, so the
        // thread sees all three; it also sees the request while it still waits to begin.
        std::lock_guard<std::mutex> lock(dvsRecordMutex);
        dvsRecording = false;
        dvsRecordStopRequested = true;
        if (dvsRecordBuffer && !dvsRecordBuffer->empty()) {
            dvsRecordQueue.push_back(dvsRecordBuffer);
            ++dvsRecordUnwritten;
        }
        dvsRecordBuffer.reset();
    }
    dvsRecordCondition.notify_all();
    dvsRecordThread.join();
    rawFile.close();  // a failing close leaves only the stream's error state
    std::lock_guard<std::mutex> lock(dvsRecordMutex);
    dvsRecordPool.reset();
}

void CorvelCamera::stopApsRecording() {
    {
        std::lock_guard<std::mutex> lock(apsRecordMutex);
        if (!apsRecording) {
            return;
        }
        apsRecording = false;
        // The frame-recording thread encodes what is queued, then finishes the file; no waiting here.
        mp4FlushRequested = true;
        apsRecordBuffer.reset();
        apsRecordPool.reset();  // queued frames are freed once encoded
        mp4Offset = 0;
    }
    apsRecordCondition.notify_all();
}

void CorvelCamera::prepareDvsData2Save(std::vector<unsigned char>& buffer) {
    const size_t handOverBytes = static_cast<size_t>(dvsWidth) * dvsHeight * 10;
    std::unique_lock<std::mutex> lock(dvsRecordMutex);
    if (!dvsRecording) {
        return;  // stopped since the event loop looked
    }
    dvsRecordBuffer->insert(dvsRecordBuffer->end(), buffer.begin(), buffer.end());
    if (dvsRecordBuffer->size() <= handOverBytes) {
        return;
    }
    // A disk slower than the stream holds the event loop here once the pool's buffers all wait
    // to be written, so the queue does not grow without bound; nothing is dropped.
    dvsRecordCondition.wait(lock, [this] {
        return !dvsRecording || running.load() == 0 || dvsRecordUnwritten < kDvsRecordQueueBound;
    });
    if (!dvsRecording || dvsRecordUnwritten >= kDvsRecordQueueBound) {
        return;  // the recording's stop hands the full buffer over as its last
    }
    dvsRecordQueue.push_back(std::move(dvsRecordBuffer));
    ++dvsRecordUnwritten;
    dvsRecordCondition.notify_all();
    dvsRecordBuffer = dvsRecordPool->acquire();
    dvsRecordBuffer->clear();
}

void CorvelCamera::prepareApsData2Save(unsigned char* frame, unsigned size, unsigned long frameTimestamp) {
    std::unique_lock<std::mutex> lock(apsRecordMutex);
    // A slow encoder holds the fusion thread here, so frames are dropped only before pairing.
    apsRecordCondition.wait(lock, [this] {
        return !apsRecording || running.load() == 0 || apsRecordQueue.size() < kApsRecordQueueBound;
    });
    if (!apsRecording || apsRecordQueue.size() >= kApsRecordQueueBound) {
        return;  // the recording ended, or the camera stops with the queue full
    }
    apsRecordBuffer->assign(frame, frame + size);
    apsRecordQueue.push_back(std::move(apsRecordBuffer));
    if (mp4Offset == 0) {
        mp4Offset = frameTimestamp;
        CORVEL_LOG(2, "Mp4 offset: %lld", static_cast<long long>(mp4Offset));
    }
    // Counted from the first frame; a frame whose time is unknown (0) or not after the last one
    // gets the next microsecond, since the muxer drops a frame whose time does not rise.
    int64_t pts = frameTimestamp > mp4Offset ? static_cast<int64_t>(frameTimestamp - mp4Offset) : 0;
    if (pts <= lastPresentationTime) {
        pts = lastPresentationTime + 1;
    }
    lastPresentationTime = pts;
    apsRecordTimestamps.push_back(static_cast<unsigned long>(pts));
    apsRecordCondition.notify_all();
    apsRecordBuffer = apsRecordPool->acquire();
    apsRecordBuffer->clear();
}

void CorvelCamera::saveDvsBuffer2File(const unsigned char* data, unsigned long size) {
    rawFile.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

void CorvelCamera::dvsRecordLoop() {
    writeDvsHeader();
    std::unique_lock<std::mutex> lock(dvsRecordMutex);
    if (!dvsRecordStopRequested) {
        dvsRecording = true;  // from now on every event byte comes after the header
    }
    while (true) {
        dvsRecordCondition.wait(lock, [this] { return !dvsRecordQueue.empty() || dvsRecordStopRequested; });
        std::deque<FrameBuffer> buffers;
        buffers.swap(dvsRecordQueue);
        const bool last = dvsRecordStopRequested;  // nothing is queued after the stop's partial buffer
        lock.unlock();
        for (FrameBuffer& buffer : buffers) {
            saveDvsBuffer2File(buffer->data(), buffer->size());
            buffer.reset();  // back to its pool
            lock.lock();
            --dvsRecordUnwritten;
            lock.unlock();
            dvsRecordCondition.notify_all();  // room for an event loop held by a full queue
        }
        if (last) {
            return;
        }
        lock.lock();
    }
}

void CorvelCamera::writeDvsHeader() {
    uint64_t framesStart = 0;
    bool withFrames = apsRecording;
    // The frames file's start is its first frame's time, known once the fusion thread recorded
    // it; a stop ends the wait, and so does the end of the frames recording.
    while (withFrames) {
        {
            std::lock_guard<std::mutex> lock(apsRecordMutex);
            framesStart = mp4Offset;
        }
        if (framesStart != 0) {
            break;
        }
        std::unique_lock<std::mutex> lock(dvsRecordMutex);
        if (dvsRecordCondition.wait_for(lock, kFramesStartPoll, [this] { return dvsRecordStopRequested; }) ||
            !apsRecording) {
            withFrames = false;  // a valid events file all the same, without the frames line
        }
    }
    if (withFrames) {
        const std::string line = "% aps_start_timestamp " + std::to_string(framesStart) + "\n";
        rawFile.write(line.data(), static_cast<std::streamsize>(line.size()));
        rawFile.flush();
    }
    fileInfo.dvsStartTimestamp = decoder->getCurrentTimestamp();
    fileInfo.apsStartTimestamp = framesStart;
    const std::string header = generateDvsFileHeader(fileInfo);
    rawFile.write(header.data(), static_cast<std::streamsize>(header.size()));
}

void CorvelCamera::startApsRecordThread() {
    if (apsRecordThread.joinable()) {
        return;  // it outlives destroy() and lost connections
    }
    // Made before init() returns, so that a recording started right after opening finds it.
    auto converter = std::make_shared<DataToVideoConverter>();
    converter->setConverterFrameSize(apsHeight, apsWidth, apsHeight, apsWidth);
    converter->setConverterFmt(AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P);
    if (converter->initVideoConverter() < 0) {
        CORVEL_LOG(4, "Video converter initialization failed, please confirm that the input file is correct.");
        converter.reset();
        apsRecording = false;
    }
    mp4Converter = converter;
    apsRecordLoopEnabled = true;
    apsRecordThread = std::thread(&CorvelCamera::apsRecordLoop, this);
}

void CorvelCamera::apsRecordLoop() {
    std::unique_lock<std::mutex> lock(apsRecordMutex);
    while (true) {
        apsRecordCondition.wait(lock, [this] {
            return !apsRecordQueue.empty() || mp4FlushRequested.load() || !apsRecordLoopEnabled.load();
        });
        if (!apsRecordQueue.empty()) {
            FrameBuffer frame = std::move(apsRecordQueue.front());
            apsRecordQueue.pop_front();
            const auto pts = static_cast<long>(apsRecordTimestamps.front());
            apsRecordTimestamps.pop_front();
            // Encoded without the mutex, so that the fusion thread's hand-over never waits for the
            // encoder; `apsEncoding` keeps a new recording's setOutputFile away meanwhile.
            apsEncoding = true;
            lock.unlock();
            apsRecordCondition.notify_all();  // room in the queue
            mp4Converter->nv12ToVideo(frame->data(), pts);
            frame.reset();  // back to its pool
            lock.lock();
            apsEncoding = false;
            apsRecordCondition.notify_all();
        } else if (mp4FlushRequested) {
            apsEncoding = true;
            lock.unlock();
            mp4Converter->flushAndCloseVideo();
            lock.lock();
            apsEncoding = false;
            mp4FlushRequested = false;
            apsRecordCondition.notify_all();
        } else {
            return;  // the destructor ended the thread's life, with nothing left to write
        }
    }
}

}  // namespace orvane
