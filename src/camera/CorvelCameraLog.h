#pragma once
// The fusion camera is one class in several files; its log lines carry the class's source path,
// src/camera/CorvelCamera, whichever of them reports (the line is that file's).

#include "orvane/base/Logger.h"

#define CORVEL_LOG(level, ...) \
    ::orvane::Logger::Instance().log_((level), "src/camera/CorvelCamera", __LINE__, __VA_ARGS__)
