/*
 * Defaulted here, not in the header, so the variant's move assignment is instantiated in this
 * unit.
 */
#include "msg.hpp"

namespace morvex::model {

Msg& Msg::operator=(Msg&&) noexcept = default;

}  // namespace morvex::model
