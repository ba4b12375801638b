#include "Imx636Sync.h"

#include "ParameterRecords.h"
#include "SyncParameters.h"

namespace orvane {

namespace {

// The sync signal's pad drives the line only on a master.
constexpr SyncPad kSyncPad{"dig_pad2_ctrl", "pad_sync", 0xC, 0xF};

}  // namespace

Imx636Sync::Imx636Sync(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("sync/", std::move(controller)),
      defaultMode("standalone"),
      modes(syncModes()),
      paramList(syncParameters(*this, modes, defaultMode, &kSyncPad)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
