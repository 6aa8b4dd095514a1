// InputError: input that cannot be used, "file:line: what is wrong", one
// mistake or all the mistakes a check of a file found; Mistakes, which
// gathers them so that one pass tells them all; and the reading of a small
// input file.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace simhost {

// One mistake: its file, its line (0 when the file as a whole is wrong) and
// its whole line of text, "file:line: what is wrong".
struct InputMistake {
    std::string file;
    int line = 0;
    std::string text;
};

class InputError : public std::runtime_error {
  public:
    // One mistake, told by its text alone.
    explicit InputError(const std::string& message);
    // Mistakes, in the order given; what() is their texts one a line, and,
    // when `more` is above 0, a last line "and N more mistakes".
    InputError(std::vector<InputMistake> mistakes, std::size_t more);

    const std::vector<InputMistake>& mistakes() const { return mistakes_; }
    std::size_t more() const { return more_; }

  private:
    std::vector<InputMistake> mistakes_;
    std::size_t more_ = 0;
};

// Throws InputError naming the file and, when it is above 0, the line.
[[noreturn]] void failInput(const std::string& file, int line, const std::string& what);

// The mistakes of one reading of a file (and of the files it reads): each
// check runs a read that may throw InputError; the mistakes it throws are
// kept, and the reading goes on with what it has.
class Mistakes {
  public:
    // The most mistakes one InputError tells; the rest are counted.
    static constexpr std::size_t shown = 20;

    // `file`, the file being read, has its mistakes told before those of
    // the files it names.
    explicit Mistakes(std::string file = {}) : file_(std::move(file)) {}

    // Runs read(); returns true when it threw no InputError, else keeps its
    // mistakes and returns false. Other exceptions pass.
    template <class Read>
    bool check(Read&& read) {
        try {
            read();
            return true;
        } catch (const InputError& e) {
            add(e);
            return false;
        }
    }
    void add(const InputError& e);
    bool any() const { return !mistakes_.empty() || more_ > 0; }

    // When any mistake was kept, throws an InputError of them: by file, the
    // file being read first and the others in the order their mistakes came,
    // each file's by line (a line 0 first), the first `shown` of them and the
    // count of the rest.
    void throwAny() const;

  private:
    std::string file_;
    std::vector<InputMistake> mistakes_;
    std::size_t more_ = 0;  // mistakes another reading counted and did not tell
};

// The whole of a small input file, a regular file of at most maxBytes; throws
// InputError naming the file. `kind` words it in messages ("scenario file"),
// and `small` says what it should be ("a scenario").
std::string readInputFile(const std::string& path, std::size_t maxBytes, const std::string& kind,
                          const std::string& small);

}  // namespace simhost
