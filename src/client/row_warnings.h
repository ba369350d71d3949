// Warnings about the rows of a list. When many rows fail alike (a user who may not read Addons
// sees the read of every row refused), one warning per row would bury the one thing to say
// under as many copies of it, without its reason. Here a warning is noted per row and said once
// per kind and reason, with the count of rows and the first of them; a warning of a single row
// reads as it always has, followed by its reason.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace addon::client {

// One row's warning.
struct RowWarning {
  // The warning for this row alone, complete ("failed to check internal status for addon
  // \"gen01\"").
  std::string one = "";
  // The warning for several rows, where "%s" stands for the rows ("failed to check internal
  // status for %s"; nothing else in it is a format), and how they are named there: the plural
  // of what a row is ("addons") and this row's name ("\"gen01\"").
  std::string many = "";
  std::string plural = "";
  std::string row = "";
  // Why, appended after ": " (empty: the warning has no cause).
  std::string reason = "";
  // Rows whose warnings share kind and key are said together.
  std::string key = "";
};

// The reason of a warning caused by err, and the key under which rows failing alike fall
// together: the API's status (403 Forbidden, ...) when the server answered, else the root
// cause's text with row_name taken out.
std::string ReasonOf(const base::Error& err);
std::string ReasonKeyOf(const base::Error& err, const std::string& row_name);

class RowWarnings {
 public:
  void Add(RowWarning warning);
  // Logs each kind of warning once, in the order each was first noted, and forgets them.
  void Flush();

 private:
  struct Group {
    RowWarning first;
    int rows = 0;
  };
  std::vector<Group> groups_;
};

// Notes the warning in warnings, or logs it at once when there are none to collect it.
void Warn(RowWarnings* warnings, RowWarning warning);

}  // namespace addon::client
