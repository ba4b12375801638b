/*
 * Describes the GenX320 pixel array and window registers to the shared region of interest code,
 * and enters the parameters it builds into the tool.
 */
#include "Genx320ROI.h"

#include "ParameterRecords.h"
#include "RoiParameters.h"

namespace orvane {

namespace {

// 320 x 320 pixels; the window's end registers hold the column and row past it.
constexpr RoiLayout kLayout{
    {320, "roi_win_x0", "roi_win_start_x", "roi_win_x0", "roi_win_end_p1_x", false, "roi/td_roi_x", 10},
    {320, "roi_win_y0", "roi_win_start_y", "roi_win_y0", "roi_win_end_p1_y", false, "roi/td_roi_y", 10},
};

}  // namespace

// Members are initialised in the order the class declares them, and paramList reads modes and
// defaultMode, so it must come after both. The 10 line registers per axis work out at 32 columns
// or rows each.
Genx320ROI::Genx320ROI(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("roi/", std::move(controller)),
      sensorWidth(kLayout.x.size),
      sensorHeight(kLayout.y.size),
      defaultMode(roiDefaultMode(*this, roiModes())),
      modes(roiModes()),
      columnRegisters(kLayout.x.lineRegisters),
      rowRegisters(kLayout.y.lineRegisters),
      paramList(roiParameters(*this, kLayout, modes, defaultMode)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
