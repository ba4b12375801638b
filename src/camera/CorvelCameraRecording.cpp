#include "camera/CorvelCamera.h"
#include "camera/CorvelCameraLog.h"

namespace orvane {

int CorvelCamera::startRecording(std::string /*directory*/, std::string /*name*/, STREAM_TYPE /*type*/) {
    if (!checkBroughtUp()) {
        return -1;
    }
    CORVEL_LOG(3, "Recording is not available in this build.");
    return -1;
}

int CorvelCamera::stopRecording(STREAM_TYPE /*type*/) { return 0; }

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
            if (mp4Converter) {
                mp4Converter->nv12ToVideo(frame->data(), pts);
            }
            frame.reset();  // back to its pool
            lock.lock();
            apsEncoding = false;
            apsRecordCondition.notify_all();
        } else if (mp4FlushRequested) {
            apsEncoding = true;
            lock.unlock();
            if (mp4Converter) {
                mp4Converter->flushAndCloseVideo();
            }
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
