#include "simhost/scenario/scenario.h"

#include <algorithm>

namespace simhost {

bool When::due(const Moment& now) const {
    switch (kind) {
        case Kind::Time:
            return now.time >= time;
        case Kind::Position:
            return now.position >= position;
        case Kind::After:
            return now.delivered && std::find(now.delivered->begin(), now.delivered->end(),
                                              after) != now.delivered->end();
    }
    return false;
}

}  // namespace simhost
