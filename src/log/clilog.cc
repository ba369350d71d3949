/*
 * Writes short notices for the command line, each as one flushed line with a leading symbol. The
 * process shares one state: a level, a sink for debug and info lines, a sink for fatal ones, and a
 * colour switch. Configure chooses the sinks, and the Write functions reach them through Notice.
 * Replacement streams take effect only at the next Configure that selects the standard streams.
 * Level is merely reported; the Write functions do not check it.
 */
#include "log/clilog.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "log/file_append.h"

namespace addon::log::clilog {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kMagenta = "\x1b[35m";
constexpr std::string_view kCyan = "\x1b[36m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kBullet = "\u2022 ";
constexpr std::string_view kCross = "\u2715 ";

// A sink is a stream, or nothing (discard). Only files opened by Configure are closed by it.
struct Sink {
  std::FILE* file = nullptr;
  bool owned = false;
};

struct State {
  int level = 1;
  Sink out{stdout, false};
  Sink err{stderr, false};
  bool color = true;
  std::FILE* std_out = nullptr;
  std::FILE* std_err = nullptr;
};

State& S() {
  static State state;
  return state;
}

std::FILE* StdOut() { return S().std_out ? S().std_out : stdout; }
std::FILE* StdErr() { return S().std_err ? S().std_err : stderr; }

void Notice(const Sink& sink, std::string_view color, std::string_view symbol, std::string_view text) {
  if (!sink.file) return;
  std::string line;
  if (S().color) line += color;
  line += symbol;
  if (S().color) line += kReset;
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), sink.file);
  std::fflush(sink.file);
}

}  // namespace

int Level() { return S().level; }
bool ColorEnabled() { return S().color; }

void SetStandardStreams(std::FILE* out, std::FILE* err) {
  S().std_out = out;
  S().std_err = err;
}

void Configure(int32_t verbosity, const std::string& log_file, bool quiet) {
  State& s = S();
  // For example, 7 gives level 0, 4 gives 1, -1 gives 2 and -3 gives 3: a lower level means more
  // verbose.
  if (verbosity >= 5) {
    s.level = 0;
  } else if (verbosity >= 0) {
    s.level = 1;
  } else if (verbosity == -1) {
    s.level = 2;
  } else {
    s.level = 3;
  }

  // With a log file both sinks hold the same FILE, which must be closed only once. The comparison
  // has to be made before the sinks are reset.
  bool same = s.out.file == s.err.file;
  if (s.out.owned && s.out.file) std::fclose(s.out.file);
  if (s.err.owned && s.err.file && !same) std::fclose(s.err.file);
  s.out = Sink{};
  s.err = Sink{};

  // The sinks were just emptied, so returning here makes Notice drop everything. Quiet also wins
  // over a log file, which is then not opened.
  if (quiet) {
    s.color = false;
    return;
  }
  if (!log_file.empty()) {
    int fd = OpenLogFile(log_file);
    std::FILE* file = fd >= 0 ? ::fdopen(fd, "a") : nullptr;
    if (file) {
      s.out = Sink{file, true};
      s.err = Sink{file, true};
      s.color = false;
      return;
    }
    // When fdopen fails the descriptor still belongs to this function. Output then falls back to
    // the standard streams, with colour.
    if (fd >= 0) ::close(fd);
  }
  s.out = Sink{StdOut(), false};
  s.err = Sink{StdErr(), false};
  s.color = true;
}

void WriteDebug(std::string_view text) { Notice(S().out, kMagenta, kBullet, text); }
void WriteInfo(std::string_view text) { Notice(S().out, kCyan, kBullet, text); }

// Ends the process with status 1 even when the sink is empty and the text is dropped.
void WriteFatal(std::string_view text) {
  Notice(S().err, kRed, kCross, text);
  std::fflush(nullptr);
  std::exit(1);
}

std::string PrintText(const std::vector<base::FmtArg>& args) {
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    bool is_text = std::holds_alternative<std::string>(args[i].value());
    // A space goes only between two neighbours that are both not text: 1, 2, "a", 3 gives "1 2a3".
    if (i > 0 && !is_text && !std::holds_alternative<std::string>(args[i - 1].value())) out += ' ';
    out += base::SprintfArgs("%v", {args[i]});
  }
  return out;
}

}  // namespace addon::log::clilog
