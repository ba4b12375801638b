#pragma once
// The region of interest of both event sensors: one window, held in the sensor's window
// registers and mirrored into its per-column and per-row registers (one bit per pixel line, set
// for the lines inside the window). In ROI mode the sensor keeps the window's events, in RONI
// mode it drops them. The window is clipped at the sensor's edges.

#include <cstdint>
#include <string>
#include <vector>

#include "camera/tools/CameraToolPrivate.h"

namespace orvane {

// Where one axis of the window lives in the sensor's registers.
struct RoiAxis {
    int32_t size;  // pixels
    const char* startReg;
    const char* startField;
    const char* endReg;
    const char* endField;
    bool endInclusive;       // the end field holds the window's last line, else the one past it
    const char* linePrefix;  // of the per-line registers, numbered from 00
    unsigned lineRegisters;  // 32 lines each, the last one possibly fewer
};

struct RoiLayout {
    RoiAxis x;
    RoiAxis y;
};

// "ROI", "RONI", in the order of the td_roi_mode values from 1 down.
std::vector<std::string> roiModes();
// The mode the sensor starts in, from the register map.
std::string roiDefaultMode(CameraToolRegister& tool, const std::vector<std::string>& modes);

// "enable", "mode", "x", "y", "x_width", "y_height" (pixels); `modes` as roiModes() gives them.
std::vector<FullParamteterInfo> roiParameters(CameraToolRegister& tool, const RoiLayout& layout,
                                              const std::vector<std::string>& modes, const std::string& defaultMode);

}  // namespace orvane
