// Links orvane::orvane alone: the library, a call into the base layer it brings, and the
// version its headers and the loaded library state.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "orvane/DvsCameraManager.h"
#include "orvane/DvsFileReader.h"
#include "orvane/Version.h"
#include "orvane/base/Logger.h"

int main() {
    orvane::Logger::Instance().setLevel(4);

    // The macros were fixed when this program was compiled, while version() answers from the
    // library in use. Comparing the two shows headers and library that do not belong together. The
    // numeric macros are joined to a text such as 1.2.3, so they are checked along with the string
    // macro.
    const std::string macros = std::to_string(ORVANE_VERSION_MAJOR) + "." + std::to_string(ORVANE_VERSION_MINOR) +
                               "." + std::to_string(ORVANE_VERSION_PATCH);
    if (macros != orvane::version() || std::strcmp(ORVANE_VERSION_STRING, orvane::version()) != 0) {
        std::fprintf(stderr, "headers %s (%s), library %s\n", ORVANE_VERSION_STRING, macros.c_str(), orvane::version());
        return 1;
    }
#ifdef ORVANE_PACKAGE_VERSION
    if (std::strcmp(ORVANE_PACKAGE_VERSION, orvane::version()) != 0) {
        std::fprintf(stderr, "package %s, library %s\n", ORVANE_PACKAGE_VERSION, orvane::version());
        return 1;
    }
#endif

    orvane::DvsCameraManager manager;
    // Printed but not checked, as the machine may have any number of cameras.
    const unsigned long cameras = manager.findCameras();
    // Only the making of a reader is checked here; nothing is read from the path.
    const std::unique_ptr<orvane::DvsFileReader> reader = orvane::DvsFileReader::createFileReader("none.raw");
    if (!reader) {
        std::fprintf(stderr, "no reader for a .raw path\n");
        return 1;
    }
    std::printf("orvane %s: %lu cameras, a reader made\n", orvane::version(), cameras);
    return 0;
}
