#include "ThreadState.h"

#include <unistd.h>

#include <fstream>
#include <string>

namespace orvane::testing {

pid_t currentThreadId() { return gettid(); }

bool isAsleep(pid_t id) {
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string line;
    std::getline(stat, line);
    // "<id> (<name>) <state> ...": the name may hold blanks and parentheses of its own.
    const size_t nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'S';
}

}  // namespace orvane::testing
