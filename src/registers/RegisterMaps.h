#pragma once
// The constant register maps of the three sensors the library drives. A camera hands a map and
// its row count to the register controller, which keeps pointing at the table: the tables are
// static and constant-initialised, so they exist from load time and never change.

#include <orvane/hal/RegisterInfo.h>

namespace orvane {

// GenX320 event sensor (controller prefix "PSEE/GENX320/"): 796 rows.
extern const RegisterInfo genx320RegisterMap[];
extern const unsigned int genx320RegisterMapRows;

// IMX636 event sensor (controller prefix "PSEE/IMX636/"): 2879 rows, registers in ascending address order.
extern const RegisterInfo imx636RegisterMap[];
extern const unsigned int imx636RegisterMapRows;

// Frame half of the fusion camera, reached by control transfers (controller prefix " "): 17 rows.
extern const RegisterInfo apsRegisterMap[];
extern const unsigned int apsRegisterMapRows;

}  // namespace orvane
