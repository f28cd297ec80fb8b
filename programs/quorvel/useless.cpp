#include "dispersion/useless.h"

namespace dispersion {

useless_record useless;

}  // namespace dispersion
