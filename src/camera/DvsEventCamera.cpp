/*
 * Supplies the pipeline with its concrete parts for two sensor families, GENX320 and IMX636, over
 * USB or Ethernet. init() opens the interface, picks the variant from the vendor and product ids,
 * and from that choice derives the frame size, stream format, register map, decoder, sensor and
 * tools. Each step uses results of earlier ones, so the order matters, and inited is set last.
 * After that, start() adds only the sensor start and the Ethernet stream switch to the shared
 * start sequence.
 */
#include "camera/DvsEventCamera.h"

#include "camera/ToolRegistry.h"

#include "Genx320AntiFlicker.h"
#include "Genx320Biases.h"
#include "Genx320EventRateControl.h"
#include "Genx320EventTrailFilter.h"
#include "Genx320ROI.h"
#include "Genx320Sync.h"
#include "Genx320TriggerIn.h"
#include "Imx636AntiFlicker.h"
#include "Imx636Biases.h"
#include "Imx636EventRateControl.h"
#include "Imx636EventTrailFilter.h"
#include "Imx636ROI.h"
#include "Imx636Sync.h"
#include "Imx636TriggerIn.h"
#include "registers/RegisterMaps.h"
#include "sensor/Genx320Sensor.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane {

namespace {

constexpr int32_t usbInterfaceType = 0;
constexpr int32_t ethInterfaceType = 1;
// Both ids must match for the GENX320 variant; every other pair is handled as an IMX636.
constexpr unsigned short genx320VendorId = 0x04B5;
constexpr unsigned short genx320ProductId = 0x0003;
constexpr unsigned int imx636ChipIdAddress = 0x14;
constexpr unsigned int imx636ChipId = 0xA0401806;
constexpr unsigned int imx636StatusAddress = 0xF128;

// What differs between the sensors as plain data. The pointers refer to static tables and literals
// and are not owned.
struct SensorVariant {
    uint16_t width;
    uint16_t height;
    const char* formatText;
    const RegisterInfo* map;
    unsigned int rows;
    const char* prefix;
};

// The variants are static, so the returned reference stays valid after the call.
const SensorVariant& sensorVariant(bool genx320) {
    static const SensorVariant genx320Variant{320, 320, "EVT3;height=320;width=320", genx320RegisterMap,
                                              genx320RegisterMapRows, "PSEE/GENX320/"};
    static const SensorVariant imx636Variant{1280, 720, "EVT3;height=720;width=1280", imx636RegisterMap,
                                             imx636RegisterMapRows, "PSEE/IMX636/"};
    return genx320 ? genx320Variant : imx636Variant;
}

// One word at `address`; false when the read returned nothing.
bool readWord(Interface& interface, unsigned int address, unsigned int& word) {
    const std::vector<unsigned int> words = interface.readRegister(address, 1);
    if (words.empty()) {
        return false;
    }
    word = words.front();
    return true;
}

// A tool already under its type stays; the new one is released.
template <class Tool>
void addTool(ToolRegistry& tools, ToolType type, const std::shared_ptr<RegisterController>& controller) {
    // The tool is constructed before emplace() looks for the key, so its constructor runs even
    // when the type is already taken.
    tools.emplace(type, std::make_shared<Tool>(controller));
}

// The seven tools of one sensor, in the order they are made.
template <class Biases, class TriggerIn, class AntiFlicker, class EventRateControl, class EventTrailFilter,
          class Roi, class Sync>
void addSensorTools(ToolRegistry& tools, const std::shared_ptr<RegisterController>& controller) {
    addTool<Biases>(tools, ToolType::Biases, controller);
    addTool<TriggerIn>(tools, ToolType::TriggerIn, controller);
    addTool<AntiFlicker>(tools, ToolType::AntiFlicker, controller);
    addTool<EventRateControl>(tools, ToolType::EventRateControl, controller);
    addTool<EventTrailFilter>(tools, ToolType::EventTrailFilter, controller);
    addTool<Roi>(tools, ToolType::ROI, controller);
    addTool<Sync>(tools, ToolType::Sync, controller);
}

}  // namespace

// The format given here is a placeholder until init() replaces it with that of the detected
// variant.
DvsEventCamera::DvsEventCamera(CameraDescription description)
    : DvsCameraPrivate(std::move(description)), rawEventStreamFormat("EVT3;height=720;width=1280") {}

// The camera loop calls the virtual isConnected(), so streaming is stopped here, while this
// class's part of the object still exists, and not left to the base destructor.
DvsEventCamera::~DvsEventCamera() { stop(); }

// There is no interface before init(), which counts as not connected.
bool DvsEventCamera::isConnected() { return interface ? interface->isConnected() : false; }

int DvsEventCamera::start() {
    return startStreaming([this] {
        // No null check is needed: startStreaming() throws before calling this when init() has not
        // completed, and init() creates the sensor. A -1 from here keeps the threads from being
        // started.
        if (sensor->start() != 0) {
            return -1;
        }
        if (cameraDescription.interfaceType == ethInterfaceType) {
            if (auto eth = std::dynamic_pointer_cast<EthInterface>(interface)) {
                // The device is told to send events only after its sensor has started.
                eth->setEventStream(true);
            }
        }
        return 0;
    });
}

uint16_t DvsEventCamera::getWidth() { return width; }

uint16_t DvsEventCamera::getHeight() { return height; }

bool DvsEventCamera::updateCameraFirmware(std::string path, unsigned int value) {
    if (cameraDescription.interfaceType != ethInterfaceType) {
        return false;
    }
    // Casting a null interface gives null, so an update before init() returns false.
    const auto eth = std::dynamic_pointer_cast<EthInterface>(interface);
    return eth ? eth->updateFirmware(path, value) : false;
}

int DvsEventCamera::init() {
    // A repeated call succeeds without rebuilding anything, so opening the same camera twice
    // leaves a running stream alone.
    if (inited) {
        return 0;
    }
    if (!openInterface()) {
        return -1;
    }
    interface->initByCamera(interfaceInitInfo);
    // Settled before everything below, because the variant, the sensor class and the tool set all
    // depend on it.
    isGenx320 = cameraDescription.vendorId == genx320VendorId && cameraDescription.productId == genx320ProductId;
    const SensorVariant& variant = sensorVariant(isGenx320);
    width = variant.width;
    height = variant.height;
    rawEventStreamFormat = RawEventStreamFormat(variant.formatText);
    registerController = std::make_shared<RegisterController>(interface, variant.map, variant.rows, variant.prefix);
    fileInfo.width = width;
    fileInfo.height = height;
    // The getter returns rawEventStreamFormat, so the decoder must be made after that field was
    // set for this variant.
    decoder = DecoderFactory::createUniqueDecoder(getRawEventStreamFormat());
    // Capturing this is fine for the decoder's lifetime, as the camera owns the decoder. These
    // callbacks lead decoded data to the batches and the user's callbacks.
    decoder->eventCallback = [this](Event2D* begin, Event2D* end) { eventStreamArrived(begin, end); };
    decoder->triggerInCallback = [this](EventTriggerIn trigger) { triggerInArrived(trigger); };
    // Creates the sensor with its register callbacks attached, so that they are in place when
    // init() runs on the next line.
    createSensor();
    sensor->init(interface);  // a failed bring-up shows as a failed start()
    createTools();
    // Set last, because start() and startRecording() take it as proof that the decoder and sensor
    // exist.
    inited = true;
    return 0;
}

RawEventStreamFormat DvsEventCamera::getRawEventStreamFormat() { return rawEventStreamFormat; }

bool DvsEventCamera::checkSensor() {
    // For this sensor only the connection is checked; no register is read.
    if (isGenx320) {
        return isConnected();
    }
    if (!interface) {
        return false;
    }
    unsigned int chipId = 0;
    if (!readWord(*interface, imx636ChipIdAddress, chipId) || chipId != imx636ChipId) {
        return false;
    }
    unsigned int status = 0;
    // Both low bits must be clear: a status of 0x4 passes, while 0x1, 0x2 and 0x3 fail. A read
    // that returns nothing fails as well.
    return readWord(*interface, imx636StatusAddress, status) && (status & 0x3) == 0;
}

bool DvsEventCamera::openInterface() {
    if (cameraDescription.interfaceType == usbInterfaceType) {
        interface = UsbInterface::createUsbInterface(cameraDescription);
    } else if (cameraDescription.interfaceType == ethInterfaceType) {
        interface = EthInterface::createEthInterface(cameraDescription);
    }
    // An interface type that is neither USB nor Ethernet creates nothing, so the pointer stays
    // null and init() returns -1.
    return interface != nullptr;
}

void DvsEventCamera::createSensor() {
    if (isGenx320) {
        sensor = std::make_unique<Genx320Sensor>();
    } else {
        sensor = std::make_unique<Imx6x6Sensor>();
    }
    // The callback captures its own share of the controller and not this, so the controller lives
    // at least as long as the sensor's callback.
    std::shared_ptr<RegisterController> sequenceController = registerController;
    sensor->sequenceCallback = [sequenceController](const std::vector<RegisterOperation>& operations) {
        sequenceController->applyRegisterOperationSequence(operations);
    };
    std::shared_ptr<RegisterController> fieldController = registerController;
    sensor->writeRegisterCallback = [fieldController](const std::string& reg, const std::string& field,
                                                      unsigned value) {
        fieldController->writeRegisterField(reg, field, value);
    };
}

// All tools share the one register controller made in init(), so this must run after it. The two
// lists name the same seven roles in the same order, which addSensorTools() relies on to file each
// class under its type.
void DvsEventCamera::createTools() {
    if (isGenx320) {
        addSensorTools<Genx320Biases, Genx320TriggerIn, Genx320AntiFlicker, Genx320EventRateControl,
                       Genx320EventTrailFilter, Genx320ROI, Genx320Sync>(tools, registerController);
    } else {
        addSensorTools<Imx636Biases, Imx636TriggerIn, Imx636AntiFlicker, Imx636EventRateControl,
                       Imx636EventTrailFilter, Imx636ROI, Imx636Sync>(tools, registerController);
    }
}

}  // namespace orvane
