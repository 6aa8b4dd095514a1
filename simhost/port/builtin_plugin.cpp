// The plug-in compiled into this program, made as a port (builtin_plugin.h).
#include "simhost/port/builtin_plugin.h"

namespace simhost {

std::unique_ptr<PluginPort> makeBuiltInPlugin() {
    return std::make_unique<BuiltInPlugin>();
}

}  // namespace simhost
