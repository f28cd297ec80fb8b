/*
 * Defines the single shared record that the header only declares extern.
 */
#include "programs/quorvel/useless.h"

namespace quorvel_suite::quorvel {

useless_record useless;

}  // namespace quorvel_suite::quorvel
