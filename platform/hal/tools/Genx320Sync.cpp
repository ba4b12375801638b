/*
 * Registers the GenX320 sync mode parameter, with standalone as its default and no pad description
 * handed to syncParameters.
 */
#include "Genx320Sync.h"

#include "ParameterRecords.h"
#include "SyncParameters.h"

namespace orvane {

Genx320Sync::Genx320Sync(std::shared_ptr<RegisterController> controller)
    : CameraToolRegisterWithCallback("sync/", std::move(controller)),
      defaultMode("standalone"),
      modes(syncModes()),
      paramList(syncParameters(*this, modes, defaultMode, nullptr)) {
    enterParameters(*this, paramList);
}

}  // namespace orvane
