/*
 * Builds the row watch of the two-column table by handing fixed message texts to recordio's
 * general watcher.
 */
#include "exptransform/row_watch.h"

#include <string>

namespace exptransform {

row_watch watch_rows(std::string_view program, const recordio::common_settings& common, int unit) {
  return recordio::watch_rows(
      {std::string(program), 2, "ω and S", "S", "give every row both numbers", "a descending table gives −F"}, common,
      unit);
}

}  // namespace exptransform
