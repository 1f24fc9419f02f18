#pragma once
// The editor's update: the only code that turns a message into the next model. It never
// fails; every failure ends as a text in the model.
#include "model.hpp"
#include "msg.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::update {

// The handle serves the arms that start something on another thread (toast timers, export
// workers, menu animations) and the menu commands that run through `update` again.
model::Model update(model::Model&& m, model::Msg&& mensaje, quandor_ui::Handle& h);

}  // namespace morvex::update
