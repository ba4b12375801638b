/*
 * Attaches a simulated device under a serial number of its own, opens the interface that matches
 * its kind, and detaches the device on destruction. The interface is found through the device's
 * description, so attaching comes first.
 */
#pragma once
// A simulated camera on the bus for the lifetime of a test, and an opened interface to it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "orvane/hal/Interface.h"
#include "orvane/sim/SimBus.h"

namespace orvane::testing {

class SimulatedCamera {
public:
    explicit SimulatedCamera(sim::DeviceKind kind = sim::DeviceKind::UsbCamera) {
        // Null when no test is running, so objects of this class must be created inside a test.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // Suite, test, process id and a counter, as in "Suite.Name-1234-1", keep cameras apart
        // within a test and across parallel processes.
        const std::string serial = std::string(test->test_suite_name()) + "." + test->name() + "-" +
                                   std::to_string(getpid()) + "-" + std::to_string(++instances_);
        const auto description = sim::makeDescription(serial, 0x04B4, 0x00F5);
        const bool fusion = kind == sim::DeviceKind::UsbFusionCamera;
        device = fusion ? sim::attachUsbFusionCamera(description) : sim::attachUsbCamera(description);
        interface = fusion ? UsbInterface::createUsbFusionInterface(device->description())
                           : UsbInterface::createUsbInterface(device->description());
    }
    // Detaching goes by serial number, so a copy would detach the same device a second time; hence
    // the deleted copies.
    ~SimulatedCamera() { sim::detach(device->description().serialNumber); }
    SimulatedCamera(const SimulatedCamera&) = delete;
    SimulatedCamera& operator=(const SimulatedCamera&) = delete;

    std::shared_ptr<sim::Device> device;
    std::shared_ptr<Interface> interface;

private:
    static inline int instances_ = 0;
};

}  // namespace orvane::testing
