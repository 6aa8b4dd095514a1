// The export definitions of the plug-in and of the test DLLs (the recorder
// makes its own from the list, as each of its calls is recorded in its own
// way): each of the sixteen exports, made from the list,
// forwards its arguments to the member of the same name of the object that
// ATS_FORWARD_TARGET names, and returns what it returns.
//
//   #define ATS_FORWARD_TARGET calls
//   ATS_PLUGIN_EXPORTS(ATS_FORWARD_EXPORT)
//
// The definition file, generated from the same list, exports them
// undecorated.
#pragma once

#include <type_traits>

#include "binding/interface/plugin_interface.h"

#define ATS_FORWARD_EXPORT(name, result, params, args) \
    extern "C" __stdcall result name params {          \
        return ATS_FORWARD_TARGET.name args;           \
    }                                                  \
    static_assert(std::is_same_v<decltype(&::name), result(__stdcall*) params>, #name);
