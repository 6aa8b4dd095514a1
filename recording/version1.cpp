// Version 1's Elapse line, written and read (version1.h).
#include "recording/version1.h"

namespace ats::recording::version1 {

void readElapse(const LineReader& r, const std::vector<std::string_view>& t, RecordedCall& c) {
    r.record(t, 1, c.state);
    // Token 0 is the call's name and each field of the state is one token, even one that lists
    // several words.
    std::size_t i = 1 + fieldCount<binding::VehicleState>();
    std::string_view in;
    // i moves on only if the optional field is there; its text waits until the array sizes are
    // known.
    if (i < t.size() && LineReader::given(t, i, token::in)) in = r.field(t, i++, token::in);
    if (i >= t.size()) r.fail("the line is cut short: '->' and the results are missing");
    if (t[i] != token::results) r.fail("expected '->', found '" + LineReader::shown(t[i]) + "'");
    constexpr std::size_t results = fieldCount<binding::Handles>();
    // With four state fields, "in" and three handles, "->" is token 6 and the line has 12 tokens.
    r.count(t, i + 1 + results + 2);
    r.record(t, i + 1, c.result);
    for (const auto& [key, out] :
         {std::pair{token::panel, &c.panel}, std::pair{token::sound, &c.sound}}) {
        const auto items =
            LineReader::list(r.field(t, i + 1 + results + (out == &c.panel ? 0 : 1), key));
        if (items.size() > static_cast<std::size_t>(maxEntries))
            r.fail(std::string(key) + ": more than " + std::to_string(maxEntries) + " entries");
        // Appends, so c has to arrive with empty arrays.
        for (const auto item : items) out->push_back(r.integer(item, key));
    }
    // Last, as the arrays just read bound its indices.
    c.in = r.entryList(in, token::in, static_cast<int>(c.panel.size()),
                       static_cast<int>(c.sound.size()));
}

}  // namespace ats::recording::version1
