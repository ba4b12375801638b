/*
 * Stands in for real camera tools so that a test can see which parameters were set on which tool
 * and in what order. Tools created through the camera shell land in its inherited registry and
 * append accepted setter calls to one vector owned by the test, so calls to several tools share
 * one sequence. Reads are answered from values planted beforehand with add(), and writes do not
 * change them. The camera side is inert: its overrides return zero, false or nothing.
 */
#pragma once
// A camera tool with in-memory parameters that records every setter call, and a camera shell
// that holds a registry of such tools.

#include <cmath>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "orvane/DvsCamera.h"
#include "orvane/hal/CameraTool.h"

namespace orvane::testing {

using ParamValue = std::variant<int, float, bool, std::string>;

// One recorded setter call. The variant comparison also compares the held type, so an int 1 and a
// float 1.0f are different calls.
struct SetterCall {
    std::string tool;
    std::string name;
    ParamValue value;
    bool operator==(const SetterCall& other) const {
        return tool == other.tool && name == other.name && value == other.value;
    }
};

class FakeTool : public CameraTool {
public:
    // The base class is initialised before the members, so the prefix is built from the name
    // before it is moved from. The call list is not owned and must outlive any setter call on the
    // tool; null turns recording off.
    FakeTool(ToolType type, std::string name, std::vector<SetterCall>* calls = nullptr)
        : CameraTool(name + "/"), type(type), name(std::move(name)), calls(calls) {}

    void add(const std::string& param, ToolParameterType kind, ParamValue value) {
        // Adding the same name again replaces the entry. The kind is stored as given and is not
        // checked against the type held by the value.
        params[param] = {kind, std::move(value)};
    }

    using CameraTool::getParam;
    using CameraTool::setParam;

    // Overriding some overloads would hide the others of the same name in the base class; the
    // using declarations above keep them callable on this type.
    ToolInfo getToolInfo() override { return {type, name, {}, "fake"}; }
    std::map<std::string, BasicParameterInfo> getAllParamInfo() override {
        std::map<std::string, BasicParameterInfo> out;
        for (const auto& p : params) {
            out[p.first] = {p.first, "", p.second.first};
        }
        return out;
    }
    // Typed details such as ranges are refused for each kind, even for parameters that
    // getAllParamInfo lists.
    bool getParamInfo(std::string, IntParameterInfo&) override { return false; }
    bool getParamInfo(std::string, FloatParameterInfo&) override { return false; }
    bool getParamInfo(std::string, BoolParameterInfo&) override { return false; }
    bool getParamInfo(std::string, EnumParameterInfo&) override { return false; }
    bool getParamInfo(std::string, StringParameterInfo&) override { return false; }

    bool getParam(std::string param, int& value) override { return get(param, value); }
    bool getParam(std::string param, float& value) override { return get(param, value); }
    bool getParam(std::string param, bool& value) override { return get(param, value); }
    bool getParam(std::string param, std::string& value) override { return get(param, value); }
    bool setParam(std::string param, const int& value) override { return set(param, value); }
    bool setParam(std::string param, const float& value) override { return set(param, value); }
    bool setParam(std::string param, const bool& value) override { return set(param, value); }
    bool setParam(std::string param, const std::string& value) override { return set(param, value); }

    std::string throwOn = "<none>";  // a parameter whose setter throws

private:
    template <class V>
    bool get(const std::string& param, V& value) {
        const auto found = params.find(param);
        // The held type must match exactly: a parameter added as int 5 and read as float returns
        // false and leaves the caller's variable as it was.
        if (found == params.end() || !std::holds_alternative<V>(found->second.second)) {
            return false;
        }
        value = std::get<V>(found->second.second);
        return true;
    }
    template <class V>
    bool set(const std::string& param, const V& value) {
        // The throw comes before the recording, so a failing setter leaves no entry in the call
        // list.
        if (param == throwOn) {
            throw std::runtime_error("boom");
        }
        // The name is not looked up and params stays as it is: setting "x" to 3 succeeds even if
        // "x" was never added, and a later read still gives the planted value, if there is one.
        if (calls) {
            calls->push_back({name, param, value});
        }
        return true;
    }

    ToolType type;
    std::string name;
    std::vector<SetterCall>* calls;
    std::map<std::string, std::pair<ToolParameterType, ParamValue>> params;
};

// A camera with nothing but its registry.
class ToolShellCamera : public DvsCamera {
public:
    ToolShellCamera() : DvsCamera(CameraDescription{}) {}
    bool isConnected() override { return false; }
    unsigned int addEventsStreamHandleCallback(std::function<void(Event2D*, Event2D*)>) override { return 0; }
    bool removeEventsStreamHandleCallback(unsigned int) override { return false; }
    unsigned int addTriggerInCallback(std::function<void(EventTriggerIn)>) override { return 0; }
    bool removeTriggerInCallback(unsigned int) override { return false; }
    bool getNextBatch(std::vector<Event2D>&) override { return false; }
    void setBatchEventsNum(unsigned long) override {}
    void setBatchEventsTime(unsigned long) override {}
    int start() override { return 0; }
    int stop() override { return 0; }
    int startRecording(std::string) override { return 0; }
    int stopRecording() override { return 0; }
    uint16_t getWidth() override { return 0; }
    uint16_t getHeight() override { return 0; }
    int init() override { return 0; }

    std::shared_ptr<FakeTool> addTool(ToolType type, const std::string& name, std::vector<SetterCall>* calls) {
        auto tool = std::make_shared<FakeTool>(type, name, calls);
        // A second tool of the same type takes the place of the first in the registry. The
        // returned pointer shares ownership, so a test can still inspect a replaced tool.
        tools[type] = tool;
        return tool;
    }
};

}  // namespace orvane::testing
