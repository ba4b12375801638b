/*
 * Supplies the IMX636 array size and window registers to the shared region of interest code and
 * enters the resulting parameters into the tool.
 */
#include "Imx636ROI.h"

#include "ParameterRecords.h"
#include "RoiParameters.h"

namespace orvane {

namespace {

// 1280 x 720 pixels; the window's end registers hold its last column and row.
constexpr RoiLayout kLayout{
    {1280, "roi_win_start_addr", "roi_win_start_x", "roi_win_end_addr", "roi_win_end_x", true, "roi/td_roi_x", 40},
    {720, "roi_win_start_addr", "roi_win_start_y", "roi_win_end_addr", "roi_win_end_y", true, "roi/td_roi_y", 23},
};

}  // namespace

// At 32 lines to a register, 1280 columns fill 40 registers, while 720 rows need 22.5, hence 23.
// paramList depends on modes and defaultMode, so it must be declared after them.
Imx636ROI::Imx636ROI(std::shared_ptr<RegisterController> controller)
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
