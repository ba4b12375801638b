// Bring-up of each driver on a simulated device through a register controller over the
// sensor's map: what the device receives and what its registers hold afterwards.

#include <gtest/gtest.h>

#include <memory>

#include "LogCapture.h"
#include "RegisterFileModel.h"
#include "SensorCallRecorder.h"
#include "SimTest.h"
#include "TestInterface.h"
#include "orvane/hal/RegisterController.h"
#include "orvane/sim/SimBus.h"
#include "registers/RegisterMaps.h"
#include "sensor/Genx320Sensor.h"
#include "sensor/Imx415Sensor.h"
#include "sensor/Imx6x6Sensor.h"

namespace orvane::testing {
namespace {

using sim::RegisterAccess;

// Checks a driver by comparing two accounts of the same run. bind() puts recording callbacks
// between the driver and a RegisterController, so every sequence and field write lands in calls
// before it goes on to the simulated device. expectedLog() and expectedRegisters() then replay
// calls into the accesses and register values they imply, and expectBringUp() holds these against
// the device. bind() must come before init(), and the device's register log has to be cleared
// before the driver runs.
class SimBringUpTest : public SimTest {
protected:
    // Binds the driver to the controller the way a camera does, recording each call on the way.
    void bind(Sensor& sensor, const std::shared_ptr<RegisterController>& controller) {
        sensor.sequenceCallback = [this, controller](const std::vector<RegisterOperation>& steps) {
            // Only the address of the steps is kept, so the sequence must outlive calls; the
            // constant sequences do.
            calls.push_back({&steps, {}});
            controller->applyRegisterOperationSequence(steps);
        };
        sensor.writeRegisterCallback = [this, controller](const std::string& reg, const std::string& field,
                                                          unsigned value) {
            calls.push_back({nullptr, {reg, field, value}});
            controller->writeRegisterField(reg, field, value);
        };
        // Control transfers are forwarded without being recorded, so expectedLog() does not
        // foresee them; the Imx415 test reads them from the device log instead.
        sensor.writeRegisterWithControlTransferCallback = [controller](const std::string& reg, unsigned value) {
            controller->writeRegisterWithControlTransfer(reg, value);
        };
    }

    // The register operations the device must have logged for the recorded calls, in order.
    std::vector<RegisterAccess> expectedLog(const RegisterController& controller) const {
        std::vector<RegisterAccess> log;
        for (const auto& call : calls) {
            if (call.sequence) {
                for (const auto& s : *call.sequence) {
                    // Translates the step kind: 2 is a plain write, 3 a masked write and anything
                    // else a wait.
                    const auto kind = s.kind == 2   ? RegisterAccess::Write
                                      : s.kind == 3 ? RegisterAccess::MaskedWrite
                                                    : RegisterAccess::Wait;
                    log.push_back({kind, s.address, s.value, s.mask, s.delay, {}, {}});
                }
            } else {
                const auto* reg = controller.findRegister(call.field.reg);
                const auto* field = controller.findField(call.field.reg, call.field.field);
                // An unknown name is reported as a failure and then skipped, which keeps the null
                // pointers from being used below.
                EXPECT_TRUE(reg && field) << call.field;
                if (!reg || !field) continue;
                // The value is expected as the driver passed it, not shifted into place, while the
                // mask is already at the field's position in the register.
                log.push_back({RegisterAccess::FieldWrite, reg->values[0], call.field.value, fieldMask(*field), 0,
                               call.field.reg, call.field.field});
            }
        }
        return log;
    }

    // The register file the recorded calls imply, starting from the map's reset values.
    RegisterFileModel expectedRegisters(const RegisterController& controller) const {
        // Starting from the reset values matters for field and masked writes, which leave the
        // other bits of a word as they were.
        RegisterFileModel file(RegisterFileModel::defaultsOf(controller.map(), controller.rowCount()));
        for (const auto& call : calls) {
            if (call.sequence) {
                file.apply(*call.sequence);
                continue;
            }
            const auto* reg = controller.findRegister(call.field.reg);
            const auto* field = controller.findField(call.field.reg, call.field.field);
            // Unknown names are passed over quietly here because expectedLog() already fails on
            // them.
            if (reg && field) file.writeField(reg->values[0], field->values[0], field->values[1], call.field.value);
        }
        return file;
    }

    // values[0] is the field's lowest bit and values[1] its width. A width of 3 at bit 4 gives (1
    // << 3) - 1 = 7, shifted to 0x70. Width 32 is handled apart because shifting a 32-bit value by
    // 32 is undefined.
    static uint32_t fieldMask(const RegisterInfo& field) {
        const uint32_t width = field.values[1];
        return (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1) << field.values[0];
    }

    // The device's log without reads, in the form expectedLog gives.
    static std::vector<RegisterAccess> writesOf(const sim::Device& device) {
        std::vector<RegisterAccess> log;
        // Taken by value, so that blanking the name below does not touch the device's own log.
        for (auto access : device.registerLog()) {
            // Control writes are kept, so a driver that issues them would not match expectedLog().
            if (access.kind == RegisterAccess::Read || access.kind == RegisterAccess::ControlRead) continue;
            // Sequence steps know addresses only, so expectedLog() leaves their names empty; field
            // writes keep theirs for comparison.
            if (access.kind != RegisterAccess::FieldWrite) access.registerName.clear();
            log.push_back(access);
        }
        return log;
    }

    // Compares the access log first, then the register contents. The size check returns from this
    // helper alone when it fails, which keeps the indexing below in range but lets the calling
    // test go on.
    void expectBringUp(const sim::Device& device, const RegisterController& controller) {
        const auto expected = expectedLog(controller);
        const auto actual = writesOf(device);
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(actual[i].kind, expected[i].kind);
            EXPECT_EQ(actual[i].address, expected[i].address);
            EXPECT_EQ(actual[i].value, expected[i].value);
            EXPECT_EQ(actual[i].mask, expected[i].mask);
            EXPECT_EQ(actual[i].delayUs, expected[i].delayUs);
            EXPECT_EQ(actual[i].registerName, expected[i].registerName);
            EXPECT_EQ(actual[i].fieldName, expected[i].fieldName);
        }
        const auto registers = expectedRegisters(controller);
        // Checks the addresses the model holds; a register outside it is not looked at.
        for (const auto& [address, value] : registers.words()) {
            EXPECT_EQ(device.peekRegister(address), value) << std::hex << "register 0x" << address;
        }
    }

    // One recorded driver call. Sequences and field writes share a single list because their
    // relative order decides both the log and the final register values.
    struct Call {
        const std::vector<RegisterOperation>* sequence;  // null for a field write
        FieldWrite field;
    };
    std::vector<Call> calls;
    LogCapture logs;
};

struct EventBringUpCase {
    const char* name;
    const RegisterInfo* map;
    unsigned rows;
    const char* prefix;
    // A factory rather than an instance, so each pass of the loop builds its own driver.
    std::function<std::unique_ptr<Sensor>()> make;
};

TEST_F(SimBringUpTest, EventSensorsReachTheRegisterStateTheirSequencesAndFieldWritesImply) {
    const EventBringUpCase cases[] = {
        {"IMX636", imx636RegisterMap, imx636RegisterMapRows, "PSEE/IMX636/",
         [] { return std::make_unique<Imx6x6Sensor>(); }},
        {"GenX320", genx320RegisterMap, genx320RegisterMapRows, "PSEE/GENX320/",
         [] { return std::make_unique<Genx320Sensor>(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases run in one fixture object, so the calls and logs of the first must go before
        // the second starts.
        calls.clear();
        logs.clear();
        // Lives for one pass of the loop. It is declared before the controller and the driver, so
        // these are destroyed first and the camera is detached last.
        SimulatedCamera camera;
        const auto& device = camera.device;
        const auto& interface = camera.interface;
        ASSERT_TRUE(interface);
        auto controller = std::make_shared<RegisterController>(interface, c.map, c.rows, c.prefix);
        // Cleared after the controller is built, so the log to compare begins with what the driver
        // does.
        device->clearRegisterLog();

        auto sensor = c.make();
        bind(*sensor, controller);
        ASSERT_EQ(sensor->init(interface), 0);
        expectBringUp(*device, *controller);
        // A record of level 3 or higher during init fails the case and is printed with its source.
        for (const auto& r : logs.records()) EXPECT_LT(r.level, 3) << r.source << ": " << r.message;

        EXPECT_FALSE(device->isStreamStarted(UsbDataTransferEndpoint::DvsEvents));
        EXPECT_EQ(sensor->start(), 0);
        EXPECT_TRUE(device->isStreamStarted(UsbDataTransferEndpoint::DvsEvents));
        EXPECT_EQ(sensor->stop(), 0);
        EXPECT_FALSE(device->isStreamStarted(UsbDataTransferEndpoint::DvsEvents));
        // calls has kept growing through start and stop, so this compares the whole history again
        // from init onwards.
        expectBringUp(*device, *controller);
    }
}

TEST_F(SimBringUpTest, Imx415SwitchesApsCtrlThroughControlTransfers) {
    SimulatedCamera camera{sim::DeviceKind::UsbFusionCamera};
    const auto& device = camera.device;
    const auto& interface = camera.interface;
    ASSERT_TRUE(interface);
    auto controller = std::make_shared<RegisterController>(interface, apsRegisterMap, apsRegisterMapRows, " ");
    device->clearRegisterLog();
    Imx415Sensor sensor;
    bind(sensor, controller);

    // Reads the log afresh on each call and returns all control writes since it was cleared, not
    // just the new ones.
    const auto controlWrites = [&] {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const auto& a : device->registerLog())
            if (a.kind == RegisterAccess::ControlWrite) writes.emplace_back(a.address, a.value);
        return writes;
    };
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

    ASSERT_EQ(sensor.init(interface), 0);
    EXPECT_EQ(controlWrites(), (Writes{{0x5000, 0}}));
    const auto transfers = device->transfersCreated();
    // Asserted rather than expected because the next lines index the first transfer.
    ASSERT_EQ(transfers.size(), 1u);
    EXPECT_EQ(transfers[0].bufferSize, 12441600u);
    EXPECT_EQ(transfers[0].endpoint, UsbDataTransferEndpoint::ApsFrames);

    EXPECT_EQ(sensor.start(), 0);
    EXPECT_TRUE(device->isStreamStarted(UsbDataTransferEndpoint::ApsFrames));
    EXPECT_EQ(sensor.stop(), 0);
    EXPECT_FALSE(device->isStreamStarted(UsbDataTransferEndpoint::ApsFrames));
    // The full history in order: 0 from init, 1 from start, 0 from stop.
    EXPECT_EQ(controlWrites(), (Writes{{0x5000, 0}, {0x5000, 1}, {0x5000, 0}}));
}

}  // namespace
}  // namespace orvane::testing
