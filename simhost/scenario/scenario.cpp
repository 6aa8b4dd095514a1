// Scenario (scenario.h): when a moment is due, and a scenario's entries
// named and checked against its cab description.
#include "simhost/scenario/scenario.h"

#include <algorithm>
#include <string>

namespace simhost {

// Nothing is remembered between calls: a Time or Position stays due on later frames while the
// comparison holds, but an After is due only while the name is in that frame's delivered list.
bool When::due(const Moment& now) const {
    switch (kind) {
        case Kind::Time:
            return now.time >= time;
        case Kind::Position:
            return now.position >= position;
        case Kind::After:
            // A null list counts as nothing delivered, so the event is not due.
            return now.delivered && std::find(now.delivered->begin(), now.delivered->end(),
                                              after) != now.delivered->end();
        case Kind::SpeedReaches:
            // The starting side picks the comparison: from 0 towards 40 it is due at 40 or more,
            // from 80 towards 40 at 40 or less.
            return now.startSpeed < speed   ? now.speed >= speed
                   : now.startSpeed > speed ? now.speed <= speed
                                            : true;
    }
    return false;
}

void useCab(Scenario& sc, const CabDescription& cab) {
    sc.cab = cab;
    // The [host] counts are kept apart from the resolved ones, so a later call with another cab
    // resolves them afresh.
    sc.hostPanelEntries = sc.givenPanelEntries.value_or(cab.panelEntries);
    sc.hostSoundEntries = sc.givenSoundEntries.value_or(cab.soundEntries);
    // Runs last because it reads the cab and counts just set; if it throws, sc already holds them.
    checkEntries(sc);
}

void checkEntries(const Scenario& sc, bool givenOnly) {
    const CabDescription& cab = sc.cab;
    Mistakes mistakes;
    for (const Expectation& e : sc.expectations) {
        for (const Check& c : e.checks) {
            const bool panel = c.output == Output::Panel;
            if (!panel && c.output != Output::Sound) continue;
            const bool given =
                panel ? sc.givenPanelEntries.has_value() : sc.givenSoundEntries.has_value();
            // A count not given by [host] may still change with a later useCab, so it is not
            // judged yet.
            if (givenOnly && !given) continue;
            const int entries = panel ? sc.hostPanelEntries : sc.hostSoundEntries;
            // Slots count from 0: with 256 entries, 255 passes and 256 is a mistake.
            if (c.index < entries) continue;
            const char* array = panel ? "panel" : "sound";
            mistakes.check([&] {
                failInput(sc.file, e.line,
                          std::string(array) + " " + std::to_string(c.index) +
                              " in [[expect]] is past the host's " + array + " array of " +
                              std::to_string(entries) + " entries (" +
                              (given ? "[host] " + std::string(array) + "_entries"
                                     : "from " + cab.source) +
                              "); give [host] " + array +
                              "_entries or a cab description with more");
            });
        }
    }
    // Thrown only after the loops, so one error covers every entry out of range.
    mistakes.throwAny();
}

}  // namespace simhost
