#include "programs/quorvel/useless.h"

namespace quorvel_suite::dispersion {

useless_record useless;

}  // namespace quorvel_suite::dispersion
