#include "msg.hpp"

namespace morvex::model {

Msg::Msg(const Msg&) = default;
Msg& Msg::operator=(const Msg&) = default;

}  // namespace morvex::model
