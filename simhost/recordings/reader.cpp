// The reader of recording files (reader.h).
#include "simhost/recordings/reader.h"

#include <fstream>

#include "recording/reader.h"
#include "simhost/text/input_error.h"
#include "simhost/text/utf8.h"

namespace simhost {

// The recording's file and the format's reader of it; its faults name the
// file.
class RecordingReader::File {
  public:
    explicit File(const std::string& path) : path_(path) {
        file_.open(filePath(path), std::ios::binary);
        if (!file_) failInput(path, 0, "cannot read the recording");
        // Built only once the stream is open, and inside guarded() because constructing the
        // format's reader can already raise a FormatError.
        reader_.emplace(guarded([&] { return ats::recording::Reader(file_); }));
    }

    std::optional<RecordedCall> next() {
        return guarded([&] { return reader_->next(); });
    }
    const ats::recording::Reader& reader() const { return *reader_; }

  private:
    // Runs one read and turns a FormatError into an input failure with this file's path and the
    // faulty line. Other exceptions pass through unchanged. failInput() must not return, since
    // there is no value to give back after it.
    template <class Read>
    auto guarded(Read read) -> decltype(read()) {
        try {
            return read();
        } catch (const ats::recording::FormatError& e) {
            failInput(path_, e.line(), e.what());
        }
    }

    std::string path_;
    std::ifstream file_;
    // Declared after file_ so that it is destroyed before the stream it was built on; optional
    // because it cannot exist until that stream is open.
    std::optional<ats::recording::Reader> reader_;
};

RecordingReader::RecordingReader(const std::string& path) : file_(std::make_unique<File>(path)) {}
// Defaulted here, where File is a complete type; the header only declares File, and unique_ptr
// cannot delete an incomplete type.
RecordingReader::~RecordingReader() = default;

std::optional<RecordedCall> RecordingReader::next() {
    return file_->next();
}

const std::vector<std::string>& RecordingReader::header() const {
    // The reference points into the format's reader, so it must not outlive this object.
    return file_->reader().header();
}

int RecordingReader::cut() const {
    return file_->reader().cut();
}

const std::string& RecordingReader::cutCall() const {
    return file_->reader().cutCall();
}

const RaisedCall& RecordingReader::raised() const {
    return file_->reader().raised();
}

RecordingSummary checkRecording(const std::string& path) {
    RecordingReader reader(path);
    RecordingSummary s;
    s.header = reader.header();
    int firstElapse = 0;
    while (const std::optional<RecordedCall> c = reader.next()) {
        ++s.calls;
        // Overwritten on each call, so after the loop it tells of the last one: a Dispose followed
        // by another call leaves it false.
        s.disposed = c->call == Call::Dispose;
        // The first specification is kept and later ones are ignored; the version below follows
        // the same rule.
        if (c->call == Call::SetVehicleSpec && !s.spec) s.spec = c->spec;
        if (c->call == Call::GetPluginVersion && !s.pluginVersion) s.pluginVersion = c->value;
        if (c->call != Call::Elapse) continue;
        const int p = static_cast<int>(c->panel.size());
        const int n = static_cast<int>(c->sound.size());
        if (s.frames++ == 0) {
            s.panelEntries = p;
            s.soundEntries = n;
            firstElapse = c->line;
        } else if (p != s.panelEntries || n != s.soundEntries) {
            failInput(path, c->line,
                      std::to_string(p) + " panel and " + std::to_string(n) +
                          " sound entries, where line " + std::to_string(firstElapse) + " has " +
                          std::to_string(s.panelEntries) + " and " +
                          std::to_string(s.soundEntries));
        }
    }
    // Asked only after the loop, because the reader learns how the recording ends by reading up to
    // that point.
    s.raised = reader.raised();
    s.cutAtLine = reader.cut();
    s.cutCall = reader.cutCall();
    return s;
}

}  // namespace simhost
