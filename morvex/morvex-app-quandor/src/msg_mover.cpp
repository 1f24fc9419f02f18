#include "msg.hpp"

namespace morvex::model {

Msg::Msg(Msg&&) noexcept = default;
Msg& Msg::operator=(Msg&&) noexcept = default;

}  // namespace morvex::model
