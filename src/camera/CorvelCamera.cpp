/*
 * Brings the fusion camera's device up and down and answers requests for its sizes, calibration
 * and text registers. init() first ends what a former bring-up left running, then bringUp() makes
 * the interface, the register controllers on it, the decoder, and the sensors and tools that write
 * through the controllers. Two flags follow this: inited decides whether init() has work to do,
 * broughtUp whether the objects exist. Requests to the device test the pointer they need instead,
 * so they still get through after destroy(), which leaves the objects in place.
 */
#include "camera/CorvelCamera.h"

#include <chrono>
#include <cstring>

#include "Imx415ApsCtrl.h"
#include "Imx636AntiFlicker.h"
#include "Imx636Biases.h"
#include "Imx636EventRateControl.h"
#include "Imx636EventTrailFilter.h"
#include "Imx636ROI.h"
#include "Imx636Sync.h"
#include "Imx636TriggerIn.h"
#include "camera/CorvelCameraLog.h"
#include "orvane/hal/CtrlFrame.h"
#include "registers/RegisterMaps.h"
#include "sensor/Imx415Sensor.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane {

namespace {

// kFusionQueueBound (8) plus the buffer being filled and the one being delivered; the two
// constants have to change together.
constexpr size_t kFramePoolFrames = 10;
// Length of a text register for reads and writes alike; a written text has at most 63 bytes, so
// that a zero byte follows it.
constexpr size_t kTextRegisterBytes = 64;
constexpr uint32_t kDvsEnableCommand = 0x40010010;
constexpr uint32_t kDvsEnableCommandAlso = 0x40010200;

}  // namespace

CorvelCamera::CorvelCamera(CameraDescription description) : FusionCameraPrivate(std::move(description)) {
    fileInfo.serialNumber = cameraDescription.serialNumber;
    // NV12 has one brightness byte per pixel and half as many colour bytes: 3840 x 2160 x 3 / 2 =
    // 12441600. The colour buffer below takes three bytes per pixel, 24883200.
    const size_t frameBytes = static_cast<size_t>(apsWidth) * apsHeight * 3 / 2;  // one NV12 frame
    framePool = std::make_unique<FramePool>(kFramePoolFrames, false, frameBytes);
    currentFrame = framePool->acquire();
    // Brought to full size here because copyFrame() copies no more than the buffer's size.
    currentFrame->resize(frameBytes);
    rgbBuffer = std::make_shared<std::vector<unsigned char>>(static_cast<size_t>(apsWidth) * apsHeight * 3);
}

CorvelCamera::~CorvelCamera() {
    // The order runs from producers to consumers: streams first, then the recordings they feed,
    // and the frame-recording thread last, so that it is still there to finish the file of a
    // recording ended here.
    stop(STREAM_FUSION);  // returns once a stop under way on a loop thread has ended
    stopRecording(STREAM_FUSION);
    // Loops that ended by themselves after a lost connection.
    joinUnlessCurrent(dvsThread);
    joinUnlessCurrent(apsThread);
    joinUnlessCurrent(fusionThread);
    joinUnlessCurrent(statisticThread);
    {
        // The flag changes under the mutex that belongs to the condition, so a thread that has
        // just tested it and is about to wait cannot miss the notification.
        std::lock_guard<std::mutex> lock(apsRecordMutex);
        apsRecordLoopEnabled = false;
        inited = false;
    }
    apsRecordCondition.notify_all();
    joinUnlessCurrent(apsRecordThread);
    destroy();
}

bool CorvelCamera::isConnected() { return interface ? interface->isConnected() : false; }

unsigned int CorvelCamera::addApsFrameCallback(std::function<void(ApsFrame)> callback) {
    return frameCallbacks.add(std::move(callback));
}

bool CorvelCamera::removeApsFrameCallback(unsigned int id) { return frameCallbacks.remove(id); }

int CorvelCamera::destroy() {
    // Stops no stream and releases nothing; it only makes the next init() go through a full
    // bring-up, which replaces the objects.
    inited = false;
    return 0;
}

uint32_t CorvelCamera::getWidth(STREAM_TYPE type) { return type == STREAM_APS ? apsWidth : dvsWidth; }

uint32_t CorvelCamera::getHeight(STREAM_TYPE type) { return type == STREAM_APS ? apsHeight : dvsHeight; }

bool CorvelCamera::writeCalibrationFile(std::string path) {
    if (!interface) {
        logNotInited();
        return false;
    }
    return interface->writeCalibrationFile(path);
}

bool CorvelCamera::readCalibrationParam(CalibratorParameters& parameters) {
    if (!interface) {
        logNotInited();
        return false;
    }
    std::vector<unsigned char> bytes;
    if (!interface->readCalibrationData(bytes)) {
        return false;
    }
    const bool ok = jsonDataToParam(bytes, parameters);
    // The kept copy changes only when the data parses, so a failed read leaves the former
    // calibration for the recordings.
    if (ok) {
        calibration = parameters;
        calibrationValid = true;
    }
    return ok;
}

bool CorvelCamera::getFirmwareVersion(std::string& version) {
    if (!apsRegisterController) {
        logNotInited();
        return false;
    }
    std::string text;
    if (!readTextRegister("firmware_version", text)) {
        CORVEL_LOG(4, "Failed to get firmware version.");
        return false;
    }
    CORVEL_LOG(2, "Firmware version: %s", text.c_str());
    version = text;
    return true;
}

int CorvelCamera::init() {
    // This comes before the test of inited, so a repeated init() on a ready camera also drops the
    // callbacks. They have to be added after init().
    frameCallbacks.clear();
    eventCallbacks.clear();
    syncSignalCallbacks.clear();
    if (inited) {
        return 0;
    }
    try {
        // The loops must have ended before bringUp() replaces the decoder, sensors and controllers
        // they work with. broughtUp stays false if the bring-up fails, which keeps start() from
        // using a half-made set.
        stopEverything();
        broughtUp = false;
        if (!bringUp()) {
            CORVEL_LOG(4, "Interface init error.");
            return -1;
        }
        inited = true;
        broughtUp = true;
        startApsRecordThread();
    } catch (...) {
        CORVEL_LOG(4, "Corvel Camera init error.");
        return -1;
    }
    return 0;
}

void CorvelCamera::dvsEnable(bool enable) {
    try {
        for (const uint32_t command : {kDvsEnableCommand, kDvsEnableCommandAlso}) {
            CtrlFrame frame(command);
            frame.push_back32(0);
            frame.push_back32(enable ? 1 : 0);
            // A missing interface casts to null as well, so both that and an interface of another
            // kind end the call without a message. An exception leaves the loop too, and the
            // second command is then not sent.
            const auto usb = std::dynamic_pointer_cast<UsbInterface>(interface);
            if (!usb) {
                return;
            }
            usb->transferFrame(frame);  // a frame that got no reply does not hold the second back
        }
    } catch (...) {
        CORVEL_LOG(4, "Camera is running or no this command.");
    }
}

bool CorvelCamera::setSerialNumber(std::string serial) {
    if (!apsRegisterController) {
        logNotInited();
        return false;
    }
    if (serial.size() >= kTextRegisterBytes) {
        CORVEL_LOG(4, "Serial number length must less than 64.");
        return false;
    }
    // The whole register is written, zeros included, so a short text leaves no tail of a longer
    // former one: a 2-byte serial number goes out with 62 zero bytes.
    unsigned char buffer[kTextRegisterBytes] = {};
    std::memcpy(buffer, serial.data(), serial.size());
    if (apsRegisterController->writeRegisterDataWithControlTransfer("usb_serialnumber", buffer,
                                                                    static_cast<int>(kTextRegisterBytes)) != 0) {
        CORVEL_LOG(4, "Failed to set Serial number.");
        return false;
    }
    CORVEL_LOG(2, "Set Serial number: %s", serial.c_str());
    return true;
}

bool CorvelCamera::getSerialNumber(std::string& serial) {
    if (!apsRegisterController) {
        logNotInited();
        return false;
    }
    if (!readTextRegister("usb_serialnumber", serial)) {
        CORVEL_LOG(4, "Failed to get Serial number.");
        return false;
    }
    CORVEL_LOG(2, "Serial number: %s", serial.c_str());
    return true;
}

// Each step needs the ones before it: controllers take the interface, sensors and tools take the
// controllers. Only a missing interface returns false; other failures that matter arrive at init()
// as exceptions.
bool CorvelCamera::bringUp() {
    interface = UsbInterface::createUsbFusionInterface(cameraDescription);
    if (!interface) {
        return false;
    }
    interface->initByCamera(interfaceInitInfo);
    dvsRegisterController =
        std::make_shared<RegisterController>(interface, imx636RegisterMap, imx636RegisterMapRows, "PSEE/IMX636/");
    // The APS map's prefix is a single blank, not an empty text.
    apsRegisterController = std::make_shared<RegisterController>(interface, apsRegisterMap, apsRegisterMapRows, " ");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    decoder = DecoderFactory::createUniqueDecoder(RawEventStreamFormat("EVT3;height=720;width=1280"));
    decoder->fusionMode = true;
    // The callbacks hold a bare pointer to the camera. That works because the camera owns the
    // decoder and its destructor ends the event loop before the members go.
    decoder->eventCallback = [this](Event2D* begin, Event2D* end) { eventStreamArrived(begin, end); };
    decoder->triggerInCallback = [this](EventTriggerIn trigger) { triggerInArrived(trigger); };
    createSensors();
    createTools();
    std::vector<unsigned char> calibrationBytes;
    // A failure here is only logged and the bytes are not kept; readCalibrationParam() reads them
    // again when asked. The firmware version below is likewise read just for its log line.
    if (!interface->readCalibrationData(calibrationBytes)) {
        CORVEL_LOG(4, "Read calibration data error.");
    }
    std::string firmware;
    getFirmwareVersion(firmware);
    return true;
}

void CorvelCamera::createSensors() {
    dvsSensor = std::make_unique<Imx6x6Sensor>();
    // The callbacks share ownership of the controller instead of going through the camera, so a
    // sensor keeps the controller it was made with even after the member is replaced. They are set
    // before init(), since calling an empty std::function throws.
    const std::shared_ptr<RegisterController> dvsController = dvsRegisterController;
    dvsSensor->sequenceCallback = [dvsController](const std::vector<RegisterOperation>& operations) {
        dvsController->applyRegisterOperationSequence(operations);
    };
    dvsSensor->writeRegisterCallback = [dvsController](const std::string& reg, const std::string& field,
                                                       unsigned value) {
        dvsController->writeRegisterField(reg, field, value);
    };
    dvsSensor->init(interface);  // a failed bring-up shows in the stream, not in init()

    apsSensor = std::make_unique<Imx415Sensor>();
    const std::shared_ptr<RegisterController> apsController = apsRegisterController;
    apsSensor->writeRegisterWithControlTransferCallback = [apsController](const std::string& reg, unsigned value) {
        apsController->writeRegisterWithControlTransfer(reg, value);
    };
    apsSensor->init(interface);
}

// Every bring-up makes new tools, so parameters set on the former ones are gone and the values
// given here apply again. A caller that kept a pointer to an old tool still talks to the old
// controller.
void CorvelCamera::createTools() {
    tools[ToolType::Biases] = std::make_shared<Imx636Biases>(dvsRegisterController);
    // Being outside the registry, this tool is not reached by anything that walks the registry,
    // such as a configuration export.
    triggerInTool = std::make_shared<Imx636TriggerIn>(dvsRegisterController);  // kept out of the registry
    triggerInTool->setParam("enable", true);
    tools[ToolType::AntiFlicker] = std::make_shared<Imx636AntiFlicker>(dvsRegisterController);
    ercTool = std::make_shared<Imx636EventRateControl>(dvsRegisterController);
    ercTool->setParam("enable", true);
    ercTool->maxEventRate = 40;
    tools[ToolType::EventRateControl] = ercTool;
    tools[ToolType::EventTrailFilter] = std::make_shared<Imx636EventTrailFilter>(dvsRegisterController);
    tools[ToolType::ROI] = std::make_shared<Imx636ROI>(dvsRegisterController);
    tools[ToolType::Sync] = std::make_shared<Imx636Sync>(dvsRegisterController);
    apsCtrlTool = std::make_shared<Imx415ApsCtrl>(apsRegisterController);
    tools[ToolType::ApsCtrl] = apsCtrlTool;
}

void CorvelCamera::stopEverything() {
    stop(STREAM_FUSION);
    // The loop that handled a lost connection (the frame loop in a frames-only run) may still be ending.
    joinUnlessCurrent(dvsThread);
    joinUnlessCurrent(apsThread);
    stopRecording(STREAM_FUSION);
}

bool CorvelCamera::checkBroughtUp() const {
    // Tests broughtUp and not inited, so it still passes after destroy().
    if (!broughtUp) {
        logNotInited();
        return false;
    }
    return true;
}

void CorvelCamera::logNotInited() const { CORVEL_LOG(4, "Camera is not inited."); }

bool CorvelCamera::readTextRegister(const char* reg, std::string& text) {
    char buffer[kTextRegisterBytes] = {};
    if (apsRegisterController->readRegisterWithControlTransfer(reg, reinterpret_cast<unsigned char*>(buffer),
                                                               static_cast<int>(kTextRegisterBytes)) != 0) {
        return false;
    }
    // A register with 3 characters and 61 zero bytes gives a text of length 3.
    text.assign(buffer, strnlen(buffer, kTextRegisterBytes));  // 64 bytes without a zero byte are all text
    return true;
}

}  // namespace orvane
