/*
 * Defines the fusion camera's frame register table, in which each register row is followed by the
 * rows of its fields, if it has some. The extern declarations in RegisterMaps.h give the constexpr
 * table and its row count external linkage; without that include they would be local here.
 */
#include <iterator>

#include "registers/RegisterMaps.h"

namespace orvane {

using regmap::field;
using regmap::reg;

// Frame sensor and device registers of the fusion camera; addresses are control-transfer register numbers.
// clang-format off
constexpr RegisterInfo apsRegisterMap[] = {
    reg("aps_ctrl", 0x5000),
        field("aps_en", 0, 1, 0x0),
    reg("aps_exposure", 0x5001),
        field("aps_auto_exposure_en", 0, 1, 0x1),
    reg("aps_shutter", 0x5002),
        field("aps_shutter_sweep_time", 0, 20, 0x66),
    reg("aps_white_balance", 0x5003),
        field("aps_auto_white_balance_en", 0, 1, 0x1),
    reg("aps_blk_level", 0x5004),
        field("aps_blk_level_offset", 0, 10, 0x32),
    reg("aps_auto_gain", 0x5005),
        field("aps_auto_gain_en", 0, 1, 0x1),
    reg("aps_gain_control", 0x5006),
        field("aps_gain_pgc", 0, 8, 0x0),
    reg("firmware_version", 0x6000),
    reg("usb_serialnumber", 0x6001),
    reg("camera_reset", 0x6002),
};
// clang-format on

constexpr unsigned int apsRegisterMapRows = std::size(apsRegisterMap);
// 10 register rows plus 7 field rows; adding or removing a row means changing this number too.
static_assert(apsRegisterMapRows == 17, "APS register map row count");

}  // namespace orvane
