#include "programs/quorvel/useless.h"

namespace dispersion {

useless_record useless;

}  // namespace dispersion
