#pragma once
// A fresh folder under the system temp dir for one test: named after the running test, the process
// and a counter, so tests run in parallel (ctest -j) and several folders in one test never meet.
// Removed with everything in it when the object goes.

#include <string>

namespace orvane::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace orvane::testing
