#pragma once
// The fusion camera: one USB device (2207:0006) with an IMX636 event sensor (1280 x 720) and an
// IMX415 frame sensor (3840 x 2160 NV12 frames).
//
// States: created (no device, no thread) -> initialised by init() (interface, two register
// controllers, decoder, both sensors, tools, frame-recording thread) -> streaming by start(type)
// -> idle again after a full stop. destroy(), and a lost event stream (the event loop stops the
// camera and destroys it), clear the initialised state only, so the next init() brings the
// device up again on the same object. The frame-recording thread lives from the first
// successful init() to destruction.

#include <atomic>
#include <chrono>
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

#include "camera/FusionCameraPrivate.h"
#include "camera/WorkerThreads.h"
#include "orvane/DataToVideoConverter.h"
#include "orvane/base/Decoder.h"
#include "orvane/hal/Interface.h"
#include "orvane/hal/RegisterController.h"
#include "sensor/Sensor.h"

namespace orvane {

class Imx415ApsCtrl;
class Imx636TriggerIn;
class Imx636EventRateControl;

class CorvelCamera final : public FusionCameraPrivate {
public:
    // Frames (and exposure records) that wait for fusion at the most: the frame pool less the
    // buffer the frame loop fills and the one the fusion thread delivers.
    static constexpr size_t kFusionQueueBound = 8;
    // Frames waiting for the encoder at the most: with the buffer being filled and the one being
    // encoded, the frames recording's pool of 64.
    static constexpr size_t kApsRecordQueueBound = 62;
    // Events buffers handed to the events-record thread and not yet written, at most: with the
    // buffer being filled, the events recording's pool of 64.
    static constexpr size_t kDvsRecordQueueBound = 63;

    static constexpr unsigned short vendorId = 0x2207;
    static constexpr unsigned short productId = 0x0006;
    static constexpr int32_t interfaceType = 0;

    // Allocates the frame pool and the colour buffer; opens no device and starts no thread.
    explicit CorvelCamera(CameraDescription description);
    // Stops what runs, ends the recordings and joins every thread of the camera.
    ~CorvelCamera();

    // False without an interface.
    bool isConnected() override;
    unsigned int addApsFrameCallback(std::function<void(ApsFrame)> callback) override;
    // True when a callback stood under `id`.
    bool removeApsFrameCallback(unsigned int id) override;
    // -1, with an error line, before a successful init() and while another stream type runs.
    int start(STREAM_TYPE type) override;
    // STREAM_DVS and STREAM_APS stop one sensor (STREAM_APS also ends the recordings); any other
    // type is the full stop, which joins the loops and takes at least 2.1 s; a full stop already
    // under way on another thread is waited for instead. Always 0.
    int stop(STREAM_TYPE type) override;
    int destroy() override;
    int startRecording(std::string directory, std::string name, STREAM_TYPE type) override;
    int stopRecording(STREAM_TYPE type) override;
    // Frames for STREAM_APS, events for every other type.
    uint32_t getWidth(STREAM_TYPE type) override;
    uint32_t getHeight(STREAM_TYPE type) override;
    // Called once a second on the statistics thread while events stream.
    void setStatisticInfoCallback(std::function<void(OvStatisticInfo)> callback) override;
    bool writeCalibrationFile(std::string path) override;
    // Keeps a copy of a calibration that parses; recordings write it beside their files.
    bool readCalibrationParam(CalibratorParameters& parameters) override;
    bool getFirmwareVersion(std::string& version) override;
    // 0 when done or already initialised; -1 when the device cannot be opened or the bring-up throws.
    int init() override;

    // Switches the device's event stream on or off with two control frames.
    void dvsEnable(bool enable);
    // At most 63 bytes; the device keeps 64 with a zero byte after the text.
    bool setSerialNumber(std::string serial);
    bool getSerialNumber(std::string& serial);

    // The decoder's callbacks, on the event loop.
    void eventStreamArrived(Event2D* begin, Event2D* end);
    void triggerInArrived(EventTriggerIn trigger);

private:
    friend class CorvelCameraInspector;  // tests look at the exposure queue

    // init() steps 4 to 13; false when the interface cannot be made.
    bool bringUp();
    void createSensors();
    // Enters each tool under its type, replacing a former device's tool.
    void createTools();
    // Makes the MP4 converter and starts the frame-recording thread, unless it runs already.
    void startApsRecordThread();
    // Ends a stream and the recordings that a former bring-up left running.
    void stopEverything();
    // False, with an error line, until a bring-up completed.
    bool checkBroughtUp() const;
    // The error line of an operation that needs an object no bring-up has made.
    void logNotInited() const;
    // Reads a 64-byte text register of the APS map up to its first zero byte; `text` changes
    // only on success. Needs apsRegisterController.
    bool readTextRegister(const char* reg, std::string& text);
    void startEventStream();
    void startFusedStreams();
    // The full stop; only the caller that clears `running` carries it out, and other callers
    // that are not loop threads of this camera return once it has ended.
    void stopAll();
    // Turns an exposure marker into an exposure record; the first after a fused start is dropped.
    void exposureMarkerArrived(uint64_t t);
    // Queues an exposure record for pairing.
    void queueExposure(const DvsEventExpInfo& record);
    // Under fusionQueueMutex: drops the oldest entries beyond the bound; a dropped frame takes
    // its queued record with it (and the reverse), so the rest still pair in order.
    void trimFusionQueues();
    // The full stop's line on what the fusion queues dropped since the start.
    void reportDrops();
    void dvsCameraLoop();
    // Frames are queued for fusion only in a fused run.
    void apsCameraLoop(bool fused);
    // Under currentFrameMutex: the stream's frame into currentFrame, at most its size.
    void copyFrame(const std::vector<unsigned char>& bytes);
    // Under currentFrameMutex: hands currentFrame to fusion and takes a fresh pool buffer.
    void queueFrame();
    void dataFusionLoop();
    // Colour frame to the frame callbacks, raw frame to the frames recording.
    void deliverFrame(std::vector<unsigned char>& frame, const DvsEventExpInfo& record);
    // A loop found the device gone: the full stop, then destroy().
    void connectionLost();
    void statisticLoop();
    void reportStatistics();

    // Starts an events recording into `path`; -1 when one runs or the file does not open.
    int startRecordingDvsStream(std::string path);
    // Arms a frames recording into `directory`/`name`.mp4 once the previous file is finished.
    int startRecordingApsStream(std::string directory, std::string name);
    // Under recordingMutex: ends the events recording, writing every byte received before.
    void stopDvsRecording();
    // Under recordingMutex: ends the frames recording; the frame-recording thread finishes the file.
    void stopApsRecording();
    // The event loop's buffer for the events recording; waits while the queue is full.
    void prepareDvsData2Save(std::vector<unsigned char>& buffer);
    // The fusion thread's paired frame for the frames recording; waits while the queue is full.
    void prepareApsData2Save(unsigned char* frame, unsigned size, unsigned long frameTimestamp);
    void saveDvsBuffer2File(const unsigned char* data, unsigned long size);
    void dvsRecordLoop();
    // The events file's line and header: the frames recording's start when one runs.
    void writeDvsHeader();
    void apsRecordLoop();

    CallbackTable<void(ApsFrame)> frameCallbacks{"frame"};
    std::thread apsThread;
    std::thread dvsThread;
    std::unique_ptr<Decoder> decoder;
    std::atomic<bool> inited{false};
    std::atomic<int32_t> running{0};
    std::shared_ptr<Interface> interface;
    Interface::InterfaceInitInfo interfaceInitInfo;
    std::shared_ptr<RegisterController> dvsRegisterController;  // the IMX636 map
    std::shared_ptr<RegisterController> apsRegisterController;  // the APS map
    std::unique_ptr<Sensor> dvsSensor;
    std::unique_ptr<Sensor> apsSensor;
    STREAM_TYPE streamType = STREAM_DVS;  // the type of the last start
    std::atomic<bool> dvsRecording{false};
    std::ofstream rawFile;
    std::thread dvsRecordThread;
    std::deque<FrameBuffer> dvsRecordQueue;
    std::mutex dvsRecordMutex;  // guards dvsRecordQueue and the hand-over of dvsRecordBuffer
    std::condition_variable dvsRecordCondition;
    std::unique_ptr<FramePool> dvsRecordPool;
    FrameBuffer dvsRecordBuffer;
    DvsFileInfo fileInfo;
    std::atomic<bool> apsRecording{false};
    std::thread apsRecordThread;
    std::shared_ptr<DataToVideoConverter> mp4Converter;
    std::shared_ptr<DataToVideoConverter> previewConverter;
    std::mutex apsRecordMutex;  // guards the record queues, mp4Offset and the MP4 converter
    std::condition_variable apsRecordCondition;
    std::atomic<bool> mp4FlushRequested{false};
    std::unique_ptr<FramePool> apsRecordPool;
    FrameBuffer apsRecordBuffer;
    std::deque<FrameBuffer> apsRecordQueue;
    std::deque<unsigned long> apsRecordTimestamps;
    unsigned long mp4Offset = 0;
    std::thread fusionThread;
    FrameBuffer rgbBuffer;
    std::thread statisticThread;
    std::function<void(OvStatisticInfo)> statisticInfoCallback;
    std::shared_ptr<Imx415ApsCtrl> apsCtrlTool;
    std::shared_ptr<Imx636TriggerIn> triggerInTool;
    std::shared_ptr<Imx636EventRateControl> ercTool;
    CalibratorParameters calibration;
    bool calibrationValid = false;

    // Serialises the recording operations (a full stop may end the recordings on a loop thread).
    std::mutex recordingMutex;
    // Under dvsRecordMutex: a stop of the events recording, also before its thread set dvsRecording.
    bool dvsRecordStopRequested = false;
    // Under dvsRecordMutex: buffers queued or being written by the events-record thread.
    size_t dvsRecordUnwritten = 0;
    // Under apsRecordMutex: the presentation time of the frame recorded last; -1 before the first.
    int64_t lastPresentationTime = -1;
    // Set once a bring-up completed (start and recordings need every object it makes), cleared
    // while a new one runs.
    std::atomic<bool> broughtUp{false};
    // Cleared only by the destructor: the frame-recording thread outlives destroy() and re-inits.
    std::atomic<bool> apsRecordLoopEnabled{false};
    // Under apsRecordMutex: the frame-recording thread uses the MP4 converter without the mutex.
    bool apsEncoding = false;
    // Under fusionQueueMutex: entries dropped at the bound since the start, and when that was
    // last reported.
    uint64_t droppedFrames = 0;
    uint64_t droppedExposures = 0;
    std::chrono::steady_clock::time_point lastDropReport;
    std::mutex statisticCallbackMutex;  // guards statisticInfoCallback
    InterruptibleSleep statisticSleep;  // the full stop cuts it short
    ExclusiveStop fullStop;             // one full stop at a time; the others wait for it
};

}  // namespace orvane
