/*
 * Checks on a run's output that record each broken condition without ending the test, so one run
 * can show several at once. Texts are split into records only to report or return them; equality
 * itself is decided on the whole bytes.
 */
#include "support/runs.h"

#include <gtest/gtest.h>

namespace probe {

void expect_same_text(const std::string& actual, const std::string& expected, const std::string& what) {
  if (actual == expected) return;
  const auto a = e2e::records(actual);
  const auto e = e2e::records(expected);
  // Stops at the first difference or at the shorter text's end: 3 records against 5 with the same
  // beginning give i = 3, reported as record 4 with "<end>" on the shorter side.
  std::size_t i = 0;
  while (i < a.size() && i < e.size() && a[i] == e[i]) ++i;
  const std::string named = what.empty() ? "" : what + ": ";
  if (i == a.size() && i == e.size()) {
    ADD_FAILURE() << named << "texts differ after the same " << a.size() << " records: one ends without a line feed";
    return;
  }
  ADD_FAILURE() << named << "texts differ from record " << i + 1 << " (of " << a.size() << " and " << e.size() << "): '"
                << (i < a.size() ? a[i] : "<end>") << "' instead of '" << (i < e.size() ? e[i] : "<end>") << "'";
}

std::vector<std::string> expect_normal_end(const e2e::run_result& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  bool complete = false;
  auto out = e2e::records(r.out, &complete);
  EXPECT_TRUE(complete) << "the last record has no line feed";
  return out;
}

void expect_failure(const e2e::run_result& r, const std::vector<std::string>& message_parts) {
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.out, "");
  for (const auto& part : message_parts)
    EXPECT_NE(r.err.find(part), std::string::npos) << "'" << part << "' is not in standard error: " << r.err;
}

}  // namespace probe
