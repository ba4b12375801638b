#pragma once
// The synchronisation mode of an event sensor's time base, shared by both event sensors: a
// standalone sensor counts time alone, a master drives the sync signal, a slave follows it.

#include <cstdint>
#include <string>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

// The pad that carries the sync signal, where the sensor has one to configure.
struct SyncPad {
    const char* reg;
    const char* field;
    uint32_t masterValue;  // driving the signal out
    uint32_t otherValue;   // listening
};

// "standalone", "master", "slave".
std::vector<std::string> syncModes();

// "mode", held in ro/time_base_ctrl (and the pad, when given); `modes` in the order of syncModes().
std::vector<FullParamteterInfo> syncParameters(CameraToolRegister& tool, const std::vector<std::string>& modes,
                                               const std::string& defaultMode, const SyncPad* pad);

}  // namespace orvane
