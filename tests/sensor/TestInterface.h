#pragma once

#include <memory>

#include "orvane/hal/Interface.h"

namespace orvane::testing {

class FakeInterface : public Interface {
public:
    FakeInterface() : Interface(CameraDescription{}, nullptr) {}
};

inline std::shared_ptr<Interface> openTestInterface() { return std::make_shared<FakeInterface>(); }

}  // namespace orvane::testing
