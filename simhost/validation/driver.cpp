// simhost validate's driver (driver.h): a call's words.
#include "simhost/validation/driver.h"

#include "recording/format.h"

namespace simhost::validation {

namespace {

template <class Record>
std::string recordText(Call call, const std::tuple<Record&>& args) {
    std::string text(ats::binding::callName(call));
    ats::recording::forEachField(
        std::get<0>(args), [&](std::string_view name, auto& value, ats::recording::FieldKind kind) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, std::int32_t>) {
                if (kind != ats::recording::FieldKind::Integer) return;
                // Appended piece by piece: " name=value".
                text += ' ';
                text += name;
                text += '=';
                text += std::to_string(value);
            }
        });
    return text;
}

}  // namespace

// A call's words with its arguments: an integer, or a record's fields that
// the plug-in reads.
std::string callText(Call call, const std::tuple<>&) {
    return std::string(ats::binding::callName(call));
}
std::string callText(Call call, const std::tuple<std::int32_t&>& args) {
    return std::string(ats::binding::callName(call)) + " " + std::to_string(std::get<0>(args));
}
std::string callText(Call call, const std::tuple<VehicleSpec&>& args) {
    return recordText(call, args);
}
std::string callText(Call call, const std::tuple<BeaconData&>& args) {
    return recordText(call, args);
}

}  // namespace simhost::validation
